#ifndef CHIRPA_APP_BENCHTRACE_H
#define CHIRPA_APP_BENCHTRACE_H

#include <Looper.h>
#include <Rect.h>

class BView;
class MsnMainSession;

// Timestamps for bench/, written to standard error only when the environment
// sets CHIRPA_BENCH_TRACE=1. A line is "chirpa-trace WHAT VALUE TIME", TIME
// in microseconds of the monotonic clock. It watches the session's events
// (signed in, list synchronised, a contact changed) and, through the
// interface kit's draw hook, every draw of the contact list. An event is
// timed from when its sender posted it, not from when this looper took it
// up: the window may be woken first and draw before this looper runs.
class BenchTrace : public BLooper {
public:
	static bool Enabled();

	// Starts the looper and installs the draw hook.
	BenchTrace();

	// Subscribes the looper to session and its store.
	void Watch(MsnMainSession* session);

	void MessageReceived(BMessage* message) override;

private:
	static void Mark(const char* what, int64 value, bigtime_t when = 0);
	static void ViewDrawn(BView* view, BRect updateRect, bigtime_t duration);
};

#endif // CHIRPA_APP_BENCHTRACE_H

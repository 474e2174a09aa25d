#ifndef CHIRPA_SESSION_BENCHTRACE_H
#define CHIRPA_SESSION_BENCHTRACE_H

#include <OS.h>
#include <String.h>

// Timestamps for bench/, written to standard error only when the environment
// sets CHIRPA_BENCH_TRACE=1; otherwise every call returns at once. A line is
// "chirpa-trace WHAT VALUE TIME", TIME in microseconds of the monotonic clock.
class BenchTrace {
public:
	static bool Enabled();
	static void Mark(const char* what, int64 value);

	// A line from the notification server, before it is handled: marks the
	// sign-in confirmation and the last group or contact line that the
	// synchronisation announced.
	static void NotificationLine(const BString& message);
};

#endif // CHIRPA_SESSION_BENCHTRACE_H

#ifndef CHIRPA_TESTS_EVENTRECORDER_H
#define CHIRPA_TESTS_EVENTRECORDER_H

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <Looper.h>
#include <Message.h>

// A running looper that keeps a copy of every message it receives, for tests
// of what an Observable posts. Create it with EventRecorder::Create() and end
// it with Quit() (or let the holder do it); it deletes itself as loopers do.
//
//     EventRecorder::Holder recorder = EventRecorder::Create();
//     session.Subscribe(recorder.get());
//     ...
//     ASSERT_TRUE(recorder->WaitFor(kConnectionLost));
class EventRecorder : public BLooper {
public:
	struct Quitter {
		void operator()(EventRecorder* recorder) const;
	};
	using Holder = std::unique_ptr<EventRecorder, Quitter>;

	// A new recorder whose loop is running.
	static Holder Create(const char* name = "event recorder");

	void MessageReceived(BMessage* message) override;

	// Copies of the messages so far, in arrival order (markers left out).
	std::vector<BMessage> Events() const;
	std::vector<BMessage> Events(uint32 what) const;
	int32 Count(uint32 what) const;
	// Waits until count messages with that code have arrived; false when the
	// limit passes first (a bound against hangs, not a measure of speed).
	bool WaitFor(uint32 what, int32 count = 1,
	        std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
	// Posts a marker and waits for it, so every message posted before the call
	// has been received.
	bool Sync(std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
	EventRecorder(const char* name);

	mutable std::mutex eventsLock;
	mutable std::condition_variable arrived;
	std::vector<BMessage> events;
	int32 markersSeen = 0;
};

#endif // CHIRPA_TESTS_EVENTRECORDER_H

/*
 * Lets a test thread inspect and await the messages a looper receives. The looper's thread stores
 * each message or counts a marker under eventsLock and then wakes the waiters on arrived; the
 * test's thread copies or waits on the same state, so queries and waits do without the looper's
 * own lock. Create() starts the loop, and the holder's deleter ends it.
 */
#include "EventRecorder.h"

namespace {

const uint32 kMarker = 'tMRK';

} // namespace


void
EventRecorder::Quitter::operator()(EventRecorder* recorder) const
{
	// Quit() must be called with the looper locked and deletes it, so no Unlock() follows.
	if (recorder != NULL && recorder->Lock())
		recorder->Quit();
}


EventRecorder::Holder
EventRecorder::Create(const char* name)
{
	EventRecorder* recorder = new EventRecorder(name);
	recorder->Run();
	return Holder(recorder);
}


EventRecorder::EventRecorder(const char* name)
    : BLooper(name)
{
}


void
EventRecorder::MessageReceived(BMessage* message)
{
	std::lock_guard<std::mutex> guard(eventsLock);
	if (message->what == kMarker)
		markersSeen++;
	else
		events.push_back(*message);
	arrived.notify_all();
}


std::vector<BMessage>
EventRecorder::Events() const
{
	std::lock_guard<std::mutex> guard(eventsLock);
	return events;
}


std::vector<BMessage>
EventRecorder::Events(uint32 what) const
{
	std::vector<BMessage> matching;
	std::lock_guard<std::mutex> guard(eventsLock);
	for (const BMessage& event : events) {
		if (event.what == what)
			matching.push_back(event);
	}
	return matching;
}


int32
EventRecorder::Count(uint32 what) const
{
	return static_cast<int32>(Events(what).size());
}


bool
EventRecorder::WaitFor(uint32 what, int32 count, std::chrono::milliseconds limit) const
{
	std::unique_lock<std::mutex> guard(eventsLock);
	return arrived.wait_for(guard, limit, [&] {
		int32 seen = 0;
		for (const BMessage& event : events) {
			if (event.what == what)
				seen++;
		}
		return seen >= count;
	});
}


bool
EventRecorder::Sync(std::chrono::milliseconds limit)
{
	int32 target;
	{
		std::lock_guard<std::mutex> guard(eventsLock);
		// Read before posting, as the loop may count the marker before the wait begins: with 2
		// seen, the wait ends at 3.
		target = markersSeen + 1;
	}
	if (PostMessage(kMarker) != B_OK)
		return false;
	std::unique_lock<std::mutex> guard(eventsLock);
	return arrived.wait_for(guard, limit, [&] { return markersSeen >= target; });
}

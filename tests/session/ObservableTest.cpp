/*
 * Checks that a notification reaches a looper once for each of its subscriptions, and that loopers
 * may leave or quit without harm to the source or to the others.
 */
#include <gtest/gtest.h>

#include <Message.h>

#include "EventRecorder.h"
#include "Observable.h"

namespace {

const uint32 kPing = 'tPNG';

} // namespace


TEST(Observable, ALooperSubscribedTwiceReceivesTwiceUntilUnsubscribed)
{
	Observable source;
	EventRecorder::Holder recorder = EventRecorder::Create();
	source.Subscribe(recorder.get());
	source.Subscribe(recorder.get());
	BMessage ping(kPing);
	source.NotifyObservers(&ping);
	ASSERT_TRUE(recorder->WaitFor(kPing, 2));

	// Takes away one of the two subscriptions, so the notifications bring 2 events, then 1, then
	// none: 3 in all.
	source.Unsubscribe(recorder.get());
	source.NotifyObservers(&ping);
	source.Unsubscribe(recorder.get());
	source.Unsubscribe(recorder.get()); // no longer subscribed: nothing happens
	source.NotifyObservers(&ping);
	ASSERT_TRUE(recorder->Sync());
	EXPECT_EQ(recorder->Count(kPing), 3);
	EXPECT_EQ(ping.what, kPing); // the caller keeps its message
}


TEST(Observable, AnEventForALooperThatQuitIsDroppedAndTheOthersGetIt)
{
	Observable source;
	EventRecorder::Holder gone = EventRecorder::Create("gone");
	EventRecorder::Holder staying = EventRecorder::Create("staying");
	source.Subscribe(gone.get());
	source.Subscribe(staying.get());
	gone.reset(); // quits and deletes the looper, still subscribed

	BMessage ping(kPing);
	// The looper that quit was subscribed first, so its failed delivery must not keep the event
	// from the second.
	source.NotifyObservers(&ping);
	ASSERT_TRUE(staying->WaitFor(kPing));
}

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Application.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

namespace {

const uint32 kNumbered = 'numb';
const uint32 kQuitMe = 'quit';


// Records what it receives; a test waits until a count has arrived.
class RecordingLooper : public BLooper {
public:
	RecordingLooper(std::atomic<int>* quitAsked = nullptr)
	    : BLooper("recorder")
	    , quitAsked(quitAsked)
	{
	}


	void MessageReceived(BMessage* message) override
	{
		switch (message->what) {
		case kQuitMe:
			Quit();
			break;
		default: {
			std::lock_guard<std::mutex> guard(receivedLock);
			received.push_back(*message);
			arrived.notify_all();
			break;
		}
		}
	}


	bool QuitRequested() override
	{
		if (quitAsked != nullptr)
			(*quitAsked)++;
		return true;
	}


	std::vector<BMessage> WaitFor(size_t count)
	{
		std::unique_lock<std::mutex> guard(receivedLock);
		arrived.wait(guard, [&] { return received.size() >= count; });
		return received;
	}

private:
	std::atomic<int>* quitAsked; // not owned; the test's counter
	std::mutex receivedLock;
	std::condition_variable arrived;
	std::vector<BMessage> received;
};


RecordingLooper*
StartedLooper(std::atomic<int>* quitAsked = nullptr)
{
	RecordingLooper* looper = new RecordingLooper(quitAsked);
	looper->Run();
	return looper;
}


void
QuitFromOutside(BLooper* looper)
{
	ASSERT_TRUE(looper->Lock());
	looper->Quit();
}

} // namespace


TEST(Looper, KeepsEachSendersOrder)
{
	RecordingLooper* looper = StartedLooper();
	const int kSenders = 4;
	const int kEach = 500;
	std::vector<std::thread> senders;
	BMessenger messenger(looper);
	for (int sender = 0; sender < kSenders; sender++) {
		senders.emplace_back([messenger, sender] {
			for (int i = 0; i < kEach; i++) {
				BMessage message(kNumbered);
				message.AddInt32("sender", sender);
				message.AddInt32("seq", i);
				EXPECT_EQ(messenger.SendMessage(&message), B_OK);
			}
		});
	}
	for (std::thread& sender : senders)
		sender.join();

	std::vector<BMessage> received = looper->WaitFor(kSenders * kEach);
	ASSERT_EQ(received.size(), size_t(kSenders * kEach));
	std::map<int32, int32> next;
	for (const BMessage& message : received) {
		int32 sender = message.GetInt32("sender", -1);
		ASSERT_EQ(message.GetInt32("seq", -1), next[sender]) << "sender " << sender;
		next[sender]++;
	}
	QuitFromOutside(looper);
}


TEST(Looper, PostMessageQueuesACopyAndAGivenMessageGoesAsItIs)
{
	RecordingLooper* looper = StartedLooper();
	{
		// Hold the looper so the message is certainly still queued when the
		// sender changes and deletes its own.
		ASSERT_TRUE(looper->Lock());
		auto message = std::make_unique<BMessage>(kNumbered);
		message->AddString("text", "first");
		ASSERT_EQ(looper->PostMessage(message.get()), B_OK);
		message->ReplaceString("text", "changed");
		message.reset();
		looper->Unlock();
	}
	// A message nobody keeps is handed over as it is, in order behind the copy.
	auto given = std::make_unique<BMessage>(kNumbered);
	given->AddString("text", "given");
	EXPECT_EQ(BPrivate::PostToLooper(looper->Token(), std::move(given)), B_OK);
	std::vector<BMessage> received = looper->WaitFor(2);
	EXPECT_STREQ(received[0].FindString("text"), "first");
	EXPECT_STREQ(received[1].FindString("text"), "given");
	EXPECT_EQ(looper->PostMessage(nullptr), B_BAD_VALUE);
	EXPECT_EQ(BPrivate::PostToLooper(looper->Token(), nullptr), B_BAD_VALUE);
	QuitFromOutside(looper);
}


// Posting to a looper that has gone must be refused, never a write into the
// deleted looper (AddressSanitizer watches this one).
TEST(Looper, PostToALooperThatHasQuitIsDropped)
{
	struct Case {
		const char* name;
		bool quitsItself;
	};
	for (const Case& test : { Case { "quit from another thread", false },
	             Case { "quit from its own handler", true } }) {
		SCOPED_TRACE(test.name);
		RecordingLooper* looper = StartedLooper();
		BMessenger messenger(looper);
		int32 token = looper->Token();
		ASSERT_TRUE(messenger.IsValid());

		// A sender keeps posting while the looper goes away.
		std::atomic<bool> refused { false };
		std::thread sender([&] {
			BMessage message(kNumbered);
			while (messenger.SendMessage(&message) == B_OK) { }
			refused = true;
		});
		if (test.quitsItself)
			messenger.SendMessage(kQuitMe);
		else
			QuitFromOutside(looper);
		sender.join();

		EXPECT_TRUE(refused);
		EXPECT_FALSE(messenger.IsValid());
		EXPECT_EQ(messenger.SendMessage(kNumbered), B_BAD_HANDLER);
		EXPECT_EQ(BPrivate::PostToLooper(token, BMessage(kNumbered)), B_BAD_HANDLER);
		EXPECT_EQ(BPrivate::PostToLooper(token, std::make_unique<BMessage>(kNumbered)),
		        B_BAD_HANDLER);
		EXPECT_EQ(BLooper::LockLooper(token), nullptr);
	}
	// A messenger that never named a looper fails the same way.
	EXPECT_EQ(BMessenger().SendMessage(kNumbered), B_BAD_HANDLER);
}


// A batch's posts are queued in order and their loopers woken at its end; a
// thread that blocks inside one wakes them first, or it could wait forever
// on a looper that never saw its post.
TEST(Looper, APostBatchWakesItsLoopersAtItsEndOrBeforeAWait)
{
	RecordingLooper* looper = StartedLooper();
	RecordingLooper* leaving = StartedLooper();
	auto post = [looper](int32 seq) {
		BMessage message(kNumbered);
		message.AddInt32("seq", seq);
		return looper->PostMessage(&message);
	};
	{
		BPrivate::PostBatch batch;
		for (int32 seq = 0; seq < 3; seq++)
			ASSERT_EQ(post(seq), B_OK);
		// SyncLooper's wait for the marker is a blocking wait.
		EXPECT_EQ(BPrivate::SyncLooper(looper->Token(), 5000000), B_OK);
		EXPECT_EQ(looper->WaitFor(3).size(), 3u);

		// A looper posted to that has gone by the flush is passed over.
		ASSERT_EQ(leaving->PostMessage(kNumbered), B_OK);
		QuitFromOutside(leaving);
		{
			BPrivate::PostBatch inner;
			ASSERT_EQ(post(3), B_OK);
		}
		ASSERT_EQ(post(4), B_OK);
	}
	std::vector<BMessage> received = looper->WaitFor(5);
	ASSERT_EQ(received.size(), 5u);
	for (int32 seq = 0; seq < 5; seq++)
		EXPECT_EQ(received[seq].GetInt32("seq", -1), seq);
	QuitFromOutside(looper);
}


TEST(Looper, LockIsRecursiveAndExcludesTheLoop)
{
	RecordingLooper* looper = StartedLooper();
	ASSERT_TRUE(looper->Lock());
	ASSERT_TRUE(looper->Lock());
	EXPECT_TRUE(looper->IsLocked());
	looper->PostMessage(kNumbered);
	looper->Unlock();
	// Still held once: another thread cannot take it.
	std::thread other([looper] { EXPECT_EQ(looper->LockWithTimeout(0), B_WOULD_BLOCK); });
	other.join();
	looper->Unlock();
	EXPECT_FALSE(looper->IsLocked());
	looper->WaitFor(1);

	BLooper* locked = BLooper::LockLooper(looper->Token());
	ASSERT_EQ(locked, looper);
	locked->Quit();
}


namespace {

// An application whose windows are plain loopers registered as windows.
class QuittingApplication : public BApplication {
public:
	QuittingApplication()
	    : BApplication("application/x-vnd.Chirpa-test")
	{
	}


	void ReadyToRun() override
	{
		if (onReady)
			onReady();
	}


	bool QuitRequested() override
	{
		quitAsked++;
		return true;
	}

	std::function<void()> onReady;
	std::atomic<int> quitAsked { 0 };
};


class TestWindow : public RecordingLooper {
public:
	TestWindow(std::atomic<int>* quitAsked)
	    : RecordingLooper(quitAsked)
	{
		BPrivate::RegisterWindowLooper(nullptr, this);
	}


	~TestWindow() override { BPrivate::UnregisterWindowLooper(this); }
};

} // namespace


TEST(Application, QuitAsksTheApplicationAndEveryWindow)
{
	QuittingApplication app;
	std::atomic<int> windowQuitAsked { 0 };
	std::vector<thread_id> windowThreads;
	status_t stepFromWindow = B_ERROR;
	std::atomic<bool> stepRanOnMain { false };
	std::thread worker;

	app.onReady = [&] {
		for (int i = 0; i < 3; i++) {
			TestWindow* window = new TestWindow(&windowQuitAsked);
			windowThreads.push_back(window->Run());
		}
		// A window thread's main-thread step runs on the main thread while it
		// waits.
		worker = std::thread([&] {
			stepFromWindow
			        = BPrivate::RunOnMainThread([&] { stepRanOnMain = BPrivate::IsMainThread(); });
			be_app->PostMessage(B_QUIT_REQUESTED);
		});
	};
	app.Run();
	worker.join();

	EXPECT_EQ(stepFromWindow, B_OK);
	EXPECT_TRUE(stepRanOnMain);
	EXPECT_EQ(app.quitAsked, 1);
	EXPECT_EQ(windowQuitAsked, 3);
	EXPECT_EQ(app.CountWindows(), 0);
	// Run joined every window thread before it returned.
	for (thread_id thread : windowThreads)
		EXPECT_EQ(wait_for_thread(thread, nullptr), B_BAD_THREAD_ID);

	// Once Run has returned, nobody runs main-thread steps.
	status_t late = B_OK;
	std::thread after([&] { late = BPrivate::RunOnMainThread([] {}); });
	after.join();
	EXPECT_EQ(late, B_NOT_ALLOWED);
}


TEST(Application, AQuitRefusedByTheApplicationKeepsItRunning)
{
	struct RefusingApplication : QuittingApplication {
		bool QuitRequested() override { return ++quitAsked > 1; }
	};
	RefusingApplication app;
	app.onReady = [&] {
		be_app->PostMessage(B_QUIT_REQUESTED);
		be_app->PostMessage(B_QUIT_REQUESTED);
	};
	app.Run();
	EXPECT_EQ(app.quitAsked, 2);
}

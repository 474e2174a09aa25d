#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <Application.h>
#include <Message.h>
#include <OS.h>

BApplication* be_app = nullptr;

namespace {

// The pump used when no interface kit is linked: a plain wait on a flag.
class HeadlessPump : public BPrivate::EventPump {
public:
	void Start() override { }


	void Wait() override
	{
		std::unique_lock<std::mutex> guard(pendingLock);
		wakeUp.wait(guard, [this] { return pending; });
		pending = false;
	}


	void Wake() override
	{
		std::lock_guard<std::mutex> guard(pendingLock);
		pending = true;
		wakeUp.notify_one();
	}

private:
	std::mutex pendingLock;
	std::condition_variable wakeUp;
	bool pending = false;
};


// Constant-initialised, so the interface kit may install its pump from a
// static initialiser.
BPrivate::EventPump* installedPump = nullptr;


struct Step {
	std::function<void()> run;
	bool done = false; // guarded by AppState::stateLock
	status_t result = B_OK;
};


struct WindowEntry {
	BWindow* window; // not owned; unregisters itself when deleted
	BLooper* looper; // not owned; the same object
	int32 token;
};


// What the application knows across threads. Never destroyed: threads that
// end while the process exits still find it.
struct AppState {
	std::mutex stateLock;
	std::condition_variable stepDone;
	BApplication* app = nullptr; // not owned
	// Read without the lock: asked on every drawing call.
	std::atomic<std::thread::id> mainThread { std::this_thread::get_id() };
	bool runEnded = false;
	bool quitting = false;
	std::deque<std::shared_ptr<Step>> steps;
	std::vector<WindowEntry> windows;
	std::set<thread_id> windowThreads; // started and not yet ended
	std::vector<thread_id> ended; // reported their end; to be joined
};


AppState&
State()
{
	static AppState* state = new AppState;
	return *state;
}


// Static initialisation runs on the main thread: the main thread is known
// even before an application exists.
const bool kMainThreadKnown = (State(), true);


void
WakePump()
{
	BPrivate::CurrentEventPump()->Wake();
}


// Joins the threads that have reported their end (their last act), with the
// GUI lock released by wait_for_thread.
void
JoinEndedThreads()
{
	AppState& state = State();
	std::vector<thread_id> ended;
	{
		std::lock_guard<std::mutex> guard(state.stateLock);
		ended.swap(state.ended);
	}
	for (thread_id thread : ended) {
		status_t result;
		wait_for_thread(thread, &result);
	}
}


// After Run has returned nobody will run a step: waiters are told so.
void
FailPendingSteps()
{
	AppState& state = State();
	std::lock_guard<std::mutex> guard(state.stateLock);
	state.runEnded = true;
	for (auto& step : state.steps) {
		step->result = B_NOT_ALLOWED;
		step->done = true;
	}
	state.steps.clear();
	state.stepDone.notify_all();
}

status_t
QueueStep(const std::shared_ptr<Step>& step)
{
	AppState& state = State();
	{
		std::lock_guard<std::mutex> guard(state.stateLock);
		if (state.app == nullptr || state.runEnded)
			return B_NOT_ALLOWED;
		state.steps.push_back(step);
	}
	BPrivate::CurrentEventPump()->Wake();
	return B_OK;
}

} // namespace


struct BApplication::Private {
	BString signature;
};


BApplication::BApplication(const char* signature)
    : BLooper("application")
    , internal(std::make_unique<Private>())
{
	(void)kMainThreadKnown;
	internal->signature = signature;
	be_app = this;
	AppState& state = State();
	{
		std::lock_guard<std::mutex> guard(state.stateLock);
		state.app = this;
		state.mainThread = std::this_thread::get_id();
		state.runEnded = false;
		state.quitting = false;
	}
	SetQueueWaker(&WakePump);
	BPrivate::CurrentEventPump()->Start();
}


BApplication::~BApplication()
{
	FailPendingSteps();
	JoinEndedThreads();
	AppState& state = State();
	{
		std::lock_guard<std::mutex> guard(state.stateLock);
		state.app = nullptr;
	}
	SetQueueWaker(nullptr);
	be_app = nullptr;
}


thread_id
BApplication::Run()
{
	AppState& state = State();
	// The creator's lock level, which a looper's Run gives up.
	if (IsLocked())
		Unlock();
	PostMessage(B_READY_TO_RUN);

	BPrivate::EventPump* pump = BPrivate::CurrentEventPump();
	while (true) {
		BPrivate::RunMainThreadSteps();
		JoinEndedThreads();
		while (BMessage* next = NextQueuedMessage()) {
			std::unique_ptr<BMessage> message(next);
			if (Lock()) {
				DispatchOne(message.get());
				Unlock();
			}
			BPrivate::RunMainThreadSteps();
		}
		{
			std::lock_guard<std::mutex> guard(state.stateLock);
			if (state.quitting && state.windowThreads.empty() && state.steps.empty())
				break;
		}
		pump->Wait();
	}

	FailPendingSteps();
	JoinEndedThreads();
	return find_thread(NULL);
}


void
BApplication::Quit()
{
	AppState& state = State();
	std::vector<int32> tokens;
	{
		std::lock_guard<std::mutex> guard(state.stateLock);
		state.quitting = true;
		for (const WindowEntry& entry : state.windows)
			tokens.push_back(entry.token);
	}
	// Each window asks its QuitRequested on its own thread and reports its
	// end; Run returns after the last report.
	for (int32 token : tokens) {
		BMessage message(B_QUIT_REQUESTED);
		BPrivate::PostToLooper(token, message);
	}
	BPrivate::EventPump* pump = BPrivate::CurrentEventPump();
	pump->ApplicationQuitting();
	pump->Wake();
}


bool
BApplication::QuitRequested()
{
	return true;
}


void
BApplication::ReadyToRun()
{
}


void
BApplication::AboutRequested()
{
}


void
BApplication::MessageReceived(BMessage* message)
{
	BLooper::MessageReceived(message);
}


void
BApplication::DispatchMessage(BMessage* message, BHandler* handler)
{
	switch (message->what) {
	case B_READY_TO_RUN:
		ReadyToRun();
		break;
	case B_ABOUT_REQUESTED:
		AboutRequested();
		break;
	default:
		BLooper::DispatchMessage(message, handler);
		break;
	}
}


int32
BApplication::CountWindows() const
{
	AppState& state = State();
	std::lock_guard<std::mutex> guard(state.stateLock);
	return int32(state.windows.size());
}


BWindow*
BApplication::WindowAt(int32 index) const
{
	AppState& state = State();
	std::lock_guard<std::mutex> guard(state.stateLock);
	if (index < 0 || index >= int32(state.windows.size()))
		return nullptr;
	return state.windows[index].window;
}


const char*
BApplication::Signature() const
{
	return internal->signature.String();
}


BPrivate::EventPump::~EventPump() = default;


void
BPrivate::EventPump::ApplicationQuitting()
{
}


void
BPrivate::SetEventPump(EventPump* pump)
{
	installedPump = pump;
}


BPrivate::EventPump*
BPrivate::CurrentEventPump()
{
	static HeadlessPump* headless = new HeadlessPump;
	return installedPump != nullptr ? installedPump : headless;
}


status_t
BPrivate::RunOnMainThread(const std::function<void()>& run)
{
	if (IsMainThread()) {
		run();
		return B_OK;
	}
	auto step = std::make_shared<Step>();
	step->run = run;
	status_t status = QueueStep(step);
	if (status != B_OK)
		return status;

	AppState& state = State();
	BBlockingWait wait;
	std::unique_lock<std::mutex> guard(state.stateLock);
	state.stepDone.wait(guard, [&step] { return step->done; });
	return step->result;
}


status_t
BPrivate::PostToMainThread(std::function<void()> run)
{
	auto step = std::make_shared<Step>();
	step->run = std::move(run);
	return QueueStep(step);
}


bool
BPrivate::IsMainThread()
{
	return State().mainThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}


void
BPrivate::RunMainThreadSteps()
{
	if (!IsMainThread())
		return;
	AppState& state = State();
	while (true) {
		std::shared_ptr<Step> step;
		{
			std::lock_guard<std::mutex> guard(state.stateLock);
			if (state.steps.empty())
				return;
			step = state.steps.front();
			state.steps.pop_front();
		}
		step->run();
		std::lock_guard<std::mutex> guard(state.stateLock);
		step->done = true;
		state.stepDone.notify_all();
	}
}


bool
BPrivate::IsApplicationQuitting()
{
	AppState& state = State();
	std::lock_guard<std::mutex> guard(state.stateLock);
	return state.quitting;
}


void
BPrivate::RegisterWindowLooper(BWindow* window, BLooper* looper)
{
	AppState& state = State();
	bool quitting;
	{
		std::lock_guard<std::mutex> guard(state.stateLock);
		state.windows.push_back({ window, looper, looper->Token() });
		quitting = state.quitting;
	}
	// A window made while the application quits is told to quit at once.
	if (quitting)
		looper->PostMessage(B_QUIT_REQUESTED);
}


void
BPrivate::UnregisterWindowLooper(BLooper* looper)
{
	AppState& state = State();
	std::lock_guard<std::mutex> guard(state.stateLock);
	auto& windows = state.windows;
	windows.erase(std::remove_if(windows.begin(), windows.end(),
	                      [looper](const WindowEntry& entry) { return entry.looper == looper; }),
	        windows.end());
}


void
BPrivate::CancelQuit()
{
	AppState& state = State();
	std::lock_guard<std::mutex> guard(state.stateLock);
	state.quitting = false;
}


void
BPrivate::LooperThreadStarted(BLooper* looper, thread_id thread)
{
	AppState& state = State();
	std::lock_guard<std::mutex> guard(state.stateLock);
	for (const WindowEntry& entry : state.windows) {
		if (entry.looper == looper) {
			state.windowThreads.insert(thread);
			return;
		}
	}
}


void
BPrivate::LooperThreadEnded(thread_id thread)
{
	AppState& state = State();
	bool wake;
	{
		std::lock_guard<std::mutex> guard(state.stateLock);
		state.windowThreads.erase(thread);
		state.ended.push_back(thread);
		wake = state.app != nullptr;
	}
	if (wake)
		CurrentEventPump()->Wake();
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <Application.h>
#include <Looper.h>
#include <Message.h>
#include <OS.h>

namespace {

// The code of SyncLooper's marker message.
const uint32 kSyncMarker = '_SYN';

// The looper's recursive lock. It lives apart from the looper, shared with
// anyone waiting for it, so a waiter never touches a looper that was deleted
// meanwhile: the looper is marked dead under the lock before it goes.
struct LooperLock {
	std::mutex stateLock;
	std::condition_variable released;
	std::thread::id owner;
	int32 count = 0;
	bool dead = false;
	// The creating thread's level, which Run gives up on its behalf.
	bool creatorHold = false;
};


bool
WaitForever(bigtime_t timeout)
{
	return timeout >= bigtime_t(1) << 62;
}


// Takes one level of lock. A contended wait releases the GUI lock for its
// duration (the blocking hooks), so a window thread holding it never
// deadlocks with the owner; the GUI lock is taken back after the looper's,
// which keeps the order looper lock, then GUI lock.
status_t
Acquire(LooperLock& lock, bigtime_t timeout)
{
	std::thread::id self = std::this_thread::get_id();
	{
		std::lock_guard<std::mutex> guard(lock.stateLock);
		if (lock.dead)
			return B_BAD_VALUE;
		if (lock.count > 0 && lock.owner == self) {
			lock.count++;
			return B_OK;
		}
		if (lock.count == 0) {
			lock.owner = self;
			lock.count = 1;
			return B_OK;
		}
	}
	if (timeout <= 0)
		return B_WOULD_BLOCK;

	BBlockingWait wait;
	std::unique_lock<std::mutex> guard(lock.stateLock);
	auto free = [&lock] { return lock.count == 0 || lock.dead; };
	if (WaitForever(timeout))
		lock.released.wait(guard, free);
	else if (!lock.released.wait_for(guard, std::chrono::microseconds(timeout), free))
		return B_TIMED_OUT;
	if (lock.dead)
		return B_BAD_VALUE;
	lock.owner = self;
	lock.count = 1;
	return B_OK;
}


void
Release(LooperLock& lock)
{
	std::lock_guard<std::mutex> guard(lock.stateLock);
	if (lock.count == 0 || lock.owner != std::this_thread::get_id())
		return;
	if (--lock.count == 0) {
		lock.owner = std::thread::id();
		lock.creatorHold = false;
		lock.released.notify_all();
	}
}


// Gives up every level the calling thread holds (Quit does, as the looper
// is about to go).
void
ReleaseAll(LooperLock& lock)
{
	std::lock_guard<std::mutex> guard(lock.stateLock);
	if (lock.count == 0 || lock.owner != std::this_thread::get_id())
		return;
	lock.count = 0;
	lock.owner = std::thread::id();
	lock.creatorHold = false;
	lock.released.notify_all();
}


// Waits until nobody else holds the lock, then marks it dead: later and
// waiting lockers fail instead of reaching the deleted looper.
void
MarkDead(LooperLock& lock)
{
	std::thread::id self = std::this_thread::get_id();
	{
		std::lock_guard<std::mutex> guard(lock.stateLock);
		if (lock.count == 0 || lock.owner == self) {
			lock.dead = true;
			lock.released.notify_all();
			return;
		}
	}
	BBlockingWait wait;
	std::unique_lock<std::mutex> guard(lock.stateLock);
	lock.released.wait(guard, [&lock] { return lock.count == 0; });
	lock.dead = true;
	lock.released.notify_all();
}


// Every living looper under its token. Never destroyed, so a thread still
// posting while the process exits finds a valid (if empty) table.
struct LooperTable {
	std::mutex tableLock;
	std::unordered_map<int32, BLooper*> loopers;
	int32 nextToken = 1;
};


LooperTable&
Table()
{
	static LooperTable* table = new LooperTable;
	return *table;
}


// The loopers this thread posted to inside a PostBatch and has not woken yet.
struct HeldWakes {
	int32 depth = 0;
	std::vector<int32> tokens;
};

thread_local HeldWakes heldWakes;

} // namespace


struct BLooper::Private {
	int32 token = -1;
	int32 priority = B_NORMAL_PRIORITY;
	std::shared_ptr<LooperLock> lock = std::make_shared<LooperLock>();
	std::atomic<thread_id> thread { -1 };

	mutable std::mutex queueLock;
	std::condition_variable queueChanged;
	std::deque<std::unique_ptr<BMessage>> queue; // guarded by queueLock
	bool quitRequested = false; // guarded by queueLock
	bool quitterJoins = false; // guarded by queueLock
	void (*waker)() = nullptr; // guarded by queueLock

	BMessage* current = nullptr; // not owned; the message being dispatched
	std::vector<BHandler*> handlers; // not owned

	static status_t Loop(void* data);
	static status_t Post(int32 token, std::unique_ptr<BMessage> message);
	// Wakes the looper's thread (or its loop elsewhere); the caller holds the
	// table lock, so the looper cannot be deleted meanwhile.
	void Wake();
	// Wakes the loopers of tokens that still live.
	static void Wake(const std::vector<int32>& tokens);

	void Unregister()
	{
		LooperTable& table = Table();
		std::lock_guard<std::mutex> guard(table.tableLock);
		table.loopers.erase(token);
	}
};


status_t
BLooper::Private::Loop(void* data)
{
	BLooper* looper = static_cast<BLooper*>(data);
	Private& self = *looper->internal;
	thread_id thread = self.thread;
	while (true) {
		std::unique_ptr<BMessage> message;
		{
			std::unique_lock<std::mutex> guard(self.queueLock);
			self.queueChanged.wait(
			        guard, [&self] { return self.quitRequested || !self.queue.empty(); });
			if (self.quitRequested)
				break;
			message = std::move(self.queue.front());
			self.queue.pop_front();
		}
		if (!looper->Lock())
			break;
		bool quit;
		{
			std::lock_guard<std::mutex> guard(self.queueLock);
			quit = self.quitRequested;
		}
		if (!quit) {
			looper->DispatchOne(message.get());
			std::lock_guard<std::mutex> guard(self.queueLock);
			quit = self.quitRequested;
		}
		looper->Unlock();
		if (quit)
			break;
	}

	{
		std::lock_guard<std::mutex> guard(self.queueLock);
		// The quitting thread joins this one and deletes the looper.
		if (self.quitterJoins)
			return B_OK;
	}
	MarkDead(*self.lock);
	delete looper;
	BPrivate::LooperThreadEnded(thread);
	return B_OK;
}


BLooper::BLooper(const char* name, int32 priority)
    : BHandler(name)
    , internal(std::make_unique<Private>())
{
	internal->priority = priority;
	// Created locked by its creator, as Run gives that level up.
	internal->lock->owner = std::this_thread::get_id();
	internal->lock->count = 1;
	internal->lock->creatorHold = true;

	AddHandler(this);
	LooperTable& table = Table();
	std::lock_guard<std::mutex> guard(table.tableLock);
	internal->token = table.nextToken++;
	table.loopers[internal->token] = this;
}


BLooper::~BLooper()
{
	internal->Unregister();
	MarkDead(*internal->lock);
	for (BHandler* handler : internal->handlers)
		handler->looper = nullptr;
}


thread_id
BLooper::Run()
{
	if (internal->thread >= 0)
		return B_ALREADY_RUNNING;
	thread_id thread = spawn_thread(&Private::Loop, Name(), internal->priority, this);
	if (thread < 0)
		return thread;
	internal->thread = thread;
	BPrivate::LooperThreadStarted(this, thread);
	{
		LooperLock& lock = *internal->lock;
		std::lock_guard<std::mutex> guard(lock.stateLock);
		if (lock.creatorHold && lock.count > 0) {
			lock.creatorHold = false;
			if (--lock.count == 0) {
				lock.owner = std::thread::id();
				lock.released.notify_all();
			}
		}
	}
	resume_thread(thread);
	return thread;
}


void
BLooper::Quit()
{
	internal->Unregister();
	if (IsLooperThread()) {
		std::lock_guard<std::mutex> guard(internal->queueLock);
		internal->quitRequested = true;
		return;
	}

	thread_id thread = internal->thread;
	if (thread < 0) {
		ReleaseAll(*internal->lock);
		MarkDead(*internal->lock);
		delete this;
		return;
	}

	{
		std::lock_guard<std::mutex> guard(internal->queueLock);
		if (internal->quitRequested) {
			// Already ending on its own thread, which deletes it.
			ReleaseAll(*internal->lock);
			return;
		}
		internal->quitRequested = true;
		internal->quitterJoins = true;
	}
	internal->queueChanged.notify_all();
	ReleaseAll(*internal->lock);
	status_t result;
	wait_for_thread(thread, &result);
	MarkDead(*internal->lock);
	delete this;
}


void
BLooper::QuitWithoutWaiting()
{
	if (IsLooperThread() || internal->thread < 0) {
		Quit();
		return;
	}
	internal->Unregister();
	{
		std::lock_guard<std::mutex> guard(internal->queueLock);
		internal->quitRequested = true;
	}
	internal->queueChanged.notify_all();
	ReleaseAll(*internal->lock);
}


bool
BLooper::QuitRequested()
{
	return true;
}


status_t
BLooper::PostMessage(BMessage* message)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	return BPrivate::PostToLooper(internal->token, *message);
}


status_t
BLooper::PostMessage(uint32 command)
{
	BMessage message(command);
	return PostMessage(&message);
}


void
BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (handler == nullptr)
		handler = this;
	if (message->what == B_QUIT_REQUESTED && handler == this) {
		if (QuitRequested())
			Quit();
		return;
	}
	handler->MessageReceived(message);
}


void
BLooper::MessageReceived(BMessage* message)
{
	BHandler::MessageReceived(message);
}


BMessage*
BLooper::CurrentMessage() const
{
	return internal->current;
}


int32
BLooper::CountQueuedMessages() const
{
	std::lock_guard<std::mutex> guard(internal->queueLock);
	return static_cast<int32>(internal->queue.size());
}


bool
BLooper::Lock()
{
	return Acquire(*internal->lock, B_INFINITE_TIMEOUT) == B_OK;
}


void
BLooper::Unlock()
{
	Release(*internal->lock);
}


bool
BLooper::IsLocked() const
{
	LooperLock& lock = *internal->lock;
	std::lock_guard<std::mutex> guard(lock.stateLock);
	return lock.count > 0 && lock.owner == std::this_thread::get_id();
}


status_t
BLooper::LockWithTimeout(bigtime_t timeout)
{
	return Acquire(*internal->lock, timeout);
}


void
BLooper::AddHandler(BHandler* handler)
{
	if (handler == nullptr)
		return;
	if (std::find(internal->handlers.begin(), internal->handlers.end(), handler)
	        == internal->handlers.end()) {
		internal->handlers.push_back(handler);
	}
	handler->looper = this;
}


bool
BLooper::RemoveHandler(BHandler* handler)
{
	auto found = std::find(internal->handlers.begin(), internal->handlers.end(), handler);
	if (found == internal->handlers.end() || handler == this)
		return false;
	internal->handlers.erase(found);
	handler->looper = nullptr;
	return true;
}


thread_id
BLooper::Thread() const
{
	return internal->thread;
}


int32
BLooper::Token() const
{
	return internal->token;
}


BLooper*
BLooper::LockLooper(int32 token)
{
	BLooper* looper;
	std::shared_ptr<LooperLock> lock;
	LooperTable& table = Table();
	{
		std::lock_guard<std::mutex> guard(table.tableLock);
		auto found = table.loopers.find(token);
		if (found == table.loopers.end())
			return nullptr;
		looper = found->second;
		lock = looper->internal->lock;
	}
	// The shared lock outlives the looper, so waiting on it is safe; once we
	// hold it the looper cannot be deleted until we let go.
	if (Acquire(*lock, B_INFINITE_TIMEOUT) != B_OK)
		return nullptr;
	if (!BPrivate::IsLooperRegistered(token)) {
		Release(*lock);
		return nullptr;
	}
	return looper;
}


void
BLooper::DispatchOne(BMessage* message)
{
	// SyncLooper's marker is answered by the loop itself, so no handler of a
	// subclass sees it.
	int32 syncSem;
	if (message->what == kSyncMarker && message->FindInt32("be:sync", &syncSem) == B_OK) {
		release_sem(syncSem);
		return;
	}
	BMessage* previous = internal->current;
	internal->current = message;
	DispatchStarting();
	DispatchMessage(message, this);
	DispatchEnded();
	internal->current = previous;
}


BMessage*
BLooper::NextQueuedMessage()
{
	std::lock_guard<std::mutex> guard(internal->queueLock);
	if (internal->queue.empty())
		return nullptr;
	BMessage* message = internal->queue.front().release();
	internal->queue.pop_front();
	return message;
}


void
BLooper::SetQueueWaker(void (*waker)())
{
	std::lock_guard<std::mutex> guard(internal->queueLock);
	internal->waker = waker;
}


void
BLooper::DispatchStarting()
{
}


void
BLooper::DispatchEnded()
{
}


bool
BLooper::IsLooperThread() const
{
	thread_id thread = internal->thread;
	return thread >= 0 && find_thread(NULL) == thread;
}


status_t
BPrivate::PostToLooper(int32 token, const BMessage& message)
{
	// Copied before any lock is taken: the copy may be large.
	return BLooper::Private::Post(token, std::make_unique<BMessage>(message));
}


status_t
BPrivate::PostToLooper(int32 token, std::unique_ptr<BMessage> message)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	return BLooper::Private::Post(token, std::move(message));
}


status_t
BPrivate::SyncLooper(int32 token, bigtime_t timeout)
{
	// A semaphore, not a pointer: a marker handled after the wait gave up
	// releases a deleted semaphore, which fails harmlessly.
	sem_id done = create_sem(0, "looper sync");
	BMessage marker(kSyncMarker);
	marker.AddInt32("be:sync", done);
	status_t result = PostToLooper(token, marker);
	if (result == B_OK)
		result = acquire_sem_etc(done, 1, B_RELATIVE_TIMEOUT, timeout);
	delete_sem(done);
	return result;
}


status_t
BLooper::Private::Post(int32 token, std::unique_ptr<BMessage> copy)
{
	BPrivate::SetPostedAt(*copy, system_time());
	LooperTable& table = Table();
	std::lock_guard<std::mutex> tableGuard(table.tableLock);
	auto found = table.loopers.find(token);
	if (found == table.loopers.end())
		return B_BAD_HANDLER;
	Private& looper = *found->second->internal;
	{
		std::lock_guard<std::mutex> guard(looper.queueLock);
		if (looper.quitRequested)
			return B_BAD_HANDLER;
		looper.queue.push_back(std::move(copy));
	}
	if (heldWakes.depth > 0) {
		std::vector<int32>& tokens = heldWakes.tokens;
		if (std::find(tokens.begin(), tokens.end(), token) == tokens.end())
			tokens.push_back(token);
		return B_OK;
	}
	looper.Wake();
	return B_OK;
}


void
BLooper::Private::Wake()
{
	void (*wake)();
	{
		std::lock_guard<std::mutex> guard(queueLock);
		wake = waker;
	}
	if (wake != nullptr)
		wake();
	else
		queueChanged.notify_one();
}


BPrivate::PostBatch::PostBatch()
{
	set_wait_flush_hook(&PostBatch::Flush);
	heldWakes.depth++;
}


BPrivate::PostBatch::~PostBatch()
{
	if (--heldWakes.depth == 0)
		Flush();
}


void
BPrivate::PostBatch::Flush()
{
	if (heldWakes.tokens.empty())
		return;
	std::vector<int32> tokens;
	tokens.swap(heldWakes.tokens);
	BLooper::Private::Wake(tokens);
}


void
BLooper::Private::Wake(const std::vector<int32>& tokens)
{
	LooperTable& table = Table();
	std::lock_guard<std::mutex> tableGuard(table.tableLock);
	// A looper that quit meanwhile has nothing left to wake.
	for (int32 token : tokens) {
		auto found = table.loopers.find(token);
		if (found != table.loopers.end())
			found->second->internal->Wake();
	}
}


bool
BPrivate::IsLooperRegistered(int32 token)
{
	LooperTable& table = Table();
	std::lock_guard<std::mutex> guard(table.tableLock);
	return table.loopers.count(token) != 0;
}

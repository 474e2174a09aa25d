/*
 * Provides threads, counting semaphores, sleeping and a monotonic clock on top of std::thread,
 * mutexes and condition variables. Ids are keys into two process-wide tables of shared pointers,
 * so an entry taken out of its table stays valid for a thread still using it. A thread passes from
 * spawn_thread through StartThread to RunThread, which stores the result that wait_for_thread
 * collects before it erases the entry. Joins, blocked acquires and sleeps sit inside a
 * BBlockingWait, which runs the installed hooks before and after the wait, and the locks here are
 * not held while those hooks run.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <sys/prctl.h>

#include <OS.h>

namespace {

// Thrown by exit_thread (and kill_thread on the calling thread) and caught
// only by the trampoline of a spawned thread, so the thread's frames unwind
// normally. It derives from nothing, so no handler of ordinary errors takes it.
struct ThreadExit {
	status_t status;
};

// A record goes from kSuspended to kRunning to kEnded, or straight to kEnded when it is killed
// before it ran. A failed start puts it back to kSuspended.
enum class ThreadState { kSuspended, kRunning, kEnded };

struct ThreadRecord {
	thread_func func = nullptr;
	void* data = nullptr;
	std::string name;
	int32 priority = B_NORMAL_PRIORITY;
	ThreadState state = ThreadState::kSuspended;
	// Only a mark: the thread runs on until its own code asks has_thread_been_killed.
	bool killed = false;
	// Set by the first waiter under threadsLock, so two callers never join the same std::thread.
	bool joinClaimed = false;
	status_t result = B_OK;
	std::thread thread; // touched under threadsLock until joinClaimed, then by the joiner
};

struct ThreadTable {
	std::mutex threadsLock;
	std::map<thread_id, std::shared_ptr<ThreadRecord>> threads;
};

// countLock guards count, waiting and deleted. One condition variable serves acquirers that ask
// for different counts.
struct Semaphore {
	std::mutex countLock;
	std::condition_variable changed;
	std::string name;
	int32 count = 0;
	int32 waiting = 0; // the counts that blocked acquirers ask for
	bool deleted = false;
};

struct SemaphoreTable {
	std::mutex semaphoresLock;
	std::map<sem_id, std::shared_ptr<Semaphore>> semaphores;
};

// Ids count up from 1 and are never handed out twice; threads that were not
// spawned here (the main thread) get one from the same counter when asked.
std::atomic<thread_id> nextThreadId { 1 };
std::atomic<sem_id> nextSemId { 1 };

// 0 means that no id has been given yet, which works because ids start at 1.
thread_local thread_id currentThread = 0;
thread_local bool spawnedThread = false;

std::atomic<blocking_release_hook> releaseHook { nullptr };
std::atomic<blocking_reacquire_hook> reacquireHook { nullptr };
std::atomic<BPrivate::wait_flush_hook> flushHook { nullptr };

// Waits longer than this are waits without end.
const bigtime_t kForever = bigtime_t(1) << 62;


// The tables live for the whole process: threads still running at exit, and
// ended threads nobody joined, are reaped with it.
ThreadTable&
Threads()
{
	// Never freed: destroying a record whose std::thread is still joinable would terminate the
	// process at exit.
	static ThreadTable* table = new ThreadTable;
	return *table;
}


SemaphoreTable&
Semaphores()
{
	static SemaphoreTable* table = new SemaphoreTable;
	return *table;
}


void
RunThread(std::shared_ptr<ThreadRecord> record, thread_id id)
{
	currentThread = id;
	spawnedThread = true;
	// Linux takes at most 15 bytes and a NUL for a thread name and refuses a longer one, so the
	// name is cut.
	std::string shortName = record->name.substr(0, 15);
	pthread_setname_np(pthread_self(), shortName.c_str());

	status_t result;
	// Any exception other than ThreadExit that leaves func ends the process through
	// std::terminate.
	try {
		result = record->func(record->data);
	} catch (const ThreadExit& exit) {
		result = exit.status;
	}

	ThreadTable& table = Threads();
	std::lock_guard<std::mutex> lock(table.threadsLock);
	record->result = result;
	record->state = ThreadState::kEnded;
}


// Called with threadsLock held.
status_t
StartThread(thread_id id, const std::shared_ptr<ThreadRecord>& record)
{
	// The new thread needs threadsLock to store kEnded, and the caller holds it, so the end state
	// cannot be overwritten here.
	record->state = ThreadState::kRunning;
	try {
		record->thread = std::thread(RunThread, record, id);
	} catch (const std::system_error&) {
		record->state = ThreadState::kSuspended;
		return B_NO_MORE_THREADS;
	}
	return B_OK;
}


// The record of a thread that has not ended, or null. Called with
// threadsLock held.
std::shared_ptr<ThreadRecord>
LivingThread(ThreadTable& table, thread_id id)
{
	auto found = table.threads.find(id);
	if (found == table.threads.end() || found->second->state == ThreadState::kEnded)
		return nullptr;
	return found->second;
}


// The semaphore may be deleted between this lookup and the caller's locking of countLock, so
// acquire and release check deleted again.
std::shared_ptr<Semaphore>
FindSemaphore(sem_id id)
{
	SemaphoreTable& table = Semaphores();
	std::lock_guard<std::mutex> lock(table.semaphoresLock);
	auto found = table.semaphores.find(id);
	return found == table.semaphores.end() ? nullptr : found->second;
}

} // namespace


thread_id
spawn_thread(thread_func func, const char* name, int32 priority, void* data)
{
	if (func == nullptr)
		return B_BAD_VALUE;
	auto record = std::make_shared<ThreadRecord>();
	record->func = func;
	record->data = data;
	record->name = std::string(name == nullptr ? "" : name).substr(0, B_OS_NAME_LENGTH - 1);
	record->priority = priority;

	thread_id id = nextThreadId++;
	ThreadTable& table = Threads();
	std::lock_guard<std::mutex> lock(table.threadsLock);
	table.threads.emplace(id, std::move(record));
	return id;
}


status_t
resume_thread(thread_id id)
{
	ThreadTable& table = Threads();
	std::lock_guard<std::mutex> lock(table.threadsLock);
	std::shared_ptr<ThreadRecord> record = LivingThread(table, id);
	if (record == nullptr)
		return B_BAD_THREAD_ID;
	if (record->state != ThreadState::kSuspended)
		return B_BAD_THREAD_STATE;
	return StartThread(id, record);
}


status_t
kill_thread(thread_id id)
{
	// This does not return for the calling thread: a spawned one unwinds to RunThread, any other
	// ends the process.
	if (id == find_thread(nullptr))
		exit_thread(B_INTERRUPTED);

	ThreadTable& table = Threads();
	std::lock_guard<std::mutex> lock(table.threadsLock);
	std::shared_ptr<ThreadRecord> record = LivingThread(table, id);
	if (record == nullptr)
		return B_BAD_THREAD_ID;
	record->killed = true;
	// A thread that never ran has nothing to unwind: it ends here.
	if (record->state == ThreadState::kSuspended) {
		// No std::thread was made, so wait_for_thread skips the join and hands out this result.
		record->state = ThreadState::kEnded;
		record->result = B_INTERRUPTED;
	}
	return B_OK;
}


void
exit_thread(status_t status)
{
	if (spawnedThread)
		throw ThreadExit { status };
	// The main thread has no trampoline to unwind to; its end is the process's.
	exit(status);
}


status_t
wait_for_thread(thread_id id, status_t* returnValue)
{
	ThreadTable& table = Threads();
	std::shared_ptr<ThreadRecord> record;
	{
		std::lock_guard<std::mutex> lock(table.threadsLock);
		auto found = table.threads.find(id);
		// A thread joining itself would never return, so its own id is refused like an unknown or
		// claimed one.
		if (found == table.threads.end() || found->second->joinClaimed || id == currentThread)
			return B_BAD_THREAD_ID;
		record = found->second;
		// Waiting for a thread that was never resumed starts it.
		if (record->state == ThreadState::kSuspended) {
			status_t status = StartThread(id, record);
			if (status != B_OK)
				return status;
		}
		// Claimed only after a successful start, so a failed one leaves the thread suspended and
		// open to another wait.
		record->joinClaimed = true;
	}
	{
		// threadsLock must be free by now: RunThread takes it to store the result, and a join that
		// held it would deadlock.
		BBlockingWait wait;
		if (record->thread.joinable())
			record->thread.join();
	}
	status_t result;
	{
		std::lock_guard<std::mutex> lock(table.threadsLock);
		result = record->result;
		table.threads.erase(id);
	}
	if (returnValue != nullptr)
		*returnValue = result;
	return B_OK;
}


thread_id
find_thread(const char* name)
{
	if (name == nullptr) {
		// A thread not spawned here gets an id on its first call but no table entry, so
		// resume_thread, wait_for_thread and rename_thread do not know it.
		if (currentThread == 0)
			currentThread = nextThreadId++;
		return currentThread;
	}
	ThreadTable& table = Threads();
	std::lock_guard<std::mutex> lock(table.threadsLock);
	// The map is ordered by id, so among living threads of the same name the one spawned with the
	// lowest id wins.
	for (const auto& [id, record] : table.threads) {
		if (record->state != ThreadState::kEnded && record->name == name)
			return id;
	}
	return B_NAME_NOT_FOUND;
}


bool
has_thread_been_killed(thread_id id)
{
	ThreadTable& table = Threads();
	std::lock_guard<std::mutex> lock(table.threadsLock);
	auto found = table.threads.find(id);
	// Also false for an id that is unknown or already joined.
	return found != table.threads.end() && found->second->killed;
}


status_t
rename_thread(thread_id id, const char* newName)
{
	if (newName == nullptr)
		return B_BAD_VALUE;
	ThreadTable& table = Threads();
	std::lock_guard<std::mutex> lock(table.threadsLock);
	std::shared_ptr<ThreadRecord> record = LivingThread(table, id);
	if (record == nullptr)
		return B_BAD_THREAD_ID;
	record->name = std::string(newName).substr(0, B_OS_NAME_LENGTH - 1);
	return B_OK;
}


sem_id
create_sem(int32 count, const char* name)
{
	if (count < 0)
		return B_BAD_VALUE;
	auto semaphore = std::make_shared<Semaphore>();
	semaphore->count = count;
	semaphore->name = name == nullptr ? "" : name;
	sem_id id = nextSemId++;
	SemaphoreTable& table = Semaphores();
	std::lock_guard<std::mutex> lock(table.semaphoresLock);
	table.semaphores.emplace(id, std::move(semaphore));
	return id;
}


status_t
delete_sem(sem_id id)
{
	std::shared_ptr<Semaphore> semaphore;
	{
		SemaphoreTable& table = Semaphores();
		std::lock_guard<std::mutex> lock(table.semaphoresLock);
		auto found = table.semaphores.find(id);
		if (found == table.semaphores.end())
			return B_BAD_SEM_ID;
		// The semaphore leaves the table first, so no new lookup finds it. semaphoresLock is
		// dropped before countLock is taken, and the two are never held together.
		semaphore = std::move(found->second);
		table.semaphores.erase(found);
	}
	std::lock_guard<std::mutex> lock(semaphore->countLock);
	semaphore->deleted = true;
	semaphore->changed.notify_all();
	return B_OK;
}


status_t
acquire_sem(sem_id id)
{
	return acquire_sem_etc(id, 1, 0, B_INFINITE_TIMEOUT);
}


status_t
acquire_sem_etc(sem_id id, int32 count, uint32 flags, bigtime_t timeout)
{
	if (count < 1)
		return B_BAD_VALUE;
	std::shared_ptr<Semaphore> semaphore = FindSemaphore(id);
	if (semaphore == nullptr)
		return B_BAD_SEM_ID;

	std::unique_lock<std::mutex> lock(semaphore->countLock);
	if (semaphore->deleted)
		return B_BAD_SEM_ID;
	// Enough units are there, so nothing blocks and no hook runs: with a count of 3, asking for 2
	// leaves 1.
	if (semaphore->count >= count) {
		semaphore->count -= count;
		return B_OK;
	}

	// Without either timeout flag the timeout value is ignored and the wait has no end, which is
	// how acquire_sem calls this.
	bool timed = (flags & (B_RELATIVE_TIMEOUT | B_ABSOLUTE_TIMEOUT)) != 0
	        && timeout != B_INFINITE_TIMEOUT;
	auto deadline = std::chrono::steady_clock::now();
	if (timed) {
		// An absolute timeout is a time on the system_time clock: 5000000 asked for at 4200000
		// leaves 800000 microseconds. Raising a negative one to 0 keeps the subtraction from
		// overflowing.
		bigtime_t remaining = (flags & B_ABSOLUTE_TIMEOUT) != 0
		        ? std::max<bigtime_t>(timeout, 0) - system_time()
		        : timeout;
		if (remaining <= 0)
			return timeout == 0 && (flags & B_ABSOLUTE_TIMEOUT) == 0 ? B_WOULD_BLOCK : B_TIMED_OUT;
		if (remaining >= kForever)
			timed = false;
		else
			deadline += std::chrono::microseconds(remaining);
	}

	// The hooks run outside the semaphore's lock: re-taking the GUI lock while
	// holding it would reverse the lock order.
	semaphore->waiting += count;
	lock.unlock();
	status_t result;
	{
		BBlockingWait wait;
		lock.lock();
		// Checked under countLock before the first sleep and after each wake-up, so a release or
		// deletion made while the lock was dropped is not missed.
		auto ready = [&] { return semaphore->deleted || semaphore->count >= count; };
		bool done = true;
		if (timed)
			done = semaphore->changed.wait_until(lock, deadline, ready);
		else
			semaphore->changed.wait(lock, ready);
		semaphore->waiting -= count;
		// Deletion outranks a timeout. In the last branch the condition held under the lock that
		// is still held, so the count cannot drop below zero.
		if (semaphore->deleted) {
			result = B_BAD_SEM_ID;
		} else if (!done) {
			result = B_TIMED_OUT;
		} else {
			semaphore->count -= count;
			result = B_OK;
		}
		// Unlocked before wait goes out of scope, because its destructor may re-take the GUI lock.
		lock.unlock();
	}
	return result;
}


status_t
release_sem(sem_id id)
{
	return release_sem_etc(id, 1, 0);
}


status_t
release_sem_etc(sem_id id, int32 count, uint32 flags)
{
	if (count < 1)
		return B_BAD_VALUE;
	std::shared_ptr<Semaphore> semaphore = FindSemaphore(id);
	if (semaphore == nullptr)
		return B_BAD_SEM_ID;
	std::lock_guard<std::mutex> lock(semaphore->countLock);
	if (semaphore->deleted)
		return B_BAD_SEM_ID;
	// Written as a subtraction so that the test itself cannot overflow: at INT32_MAX - 1,
	// releasing 2 fails because 2 > 1.
	if (count > INT32_MAX - semaphore->count)
		return B_BAD_VALUE;
	semaphore->count += count;
	// Waking a single waiter could pick one that needs 3 units while another could go on with the
	// 1 just released.
	semaphore->changed.notify_all();
	return B_OK;
}


status_t
get_sem_count(sem_id id, int32* count)
{
	if (count == nullptr)
		return B_BAD_VALUE;
	std::shared_ptr<Semaphore> semaphore = FindSemaphore(id);
	if (semaphore == nullptr)
		return B_BAD_SEM_ID;
	// The units asked for are subtracted, not the number of threads: a count of 1 with one waiter
	// for 3 reads -2.
	std::lock_guard<std::mutex> lock(semaphore->countLock);
	// As on BeOS, waiters show as a negative count.
	*count = semaphore->waiting > 0 ? semaphore->count - semaphore->waiting : semaphore->count;
	return B_OK;
}


status_t
snooze(bigtime_t microseconds)
{
	if (microseconds <= 0)
		return B_OK;
	BBlockingWait wait;
	std::this_thread::sleep_for(std::chrono::microseconds(std::min(microseconds, kForever)));
	return B_OK;
}


bigtime_t
system_time()
{
	// The same clock as the deadlines in acquire_sem_etc, so setting the wall clock moves neither.
	auto now = std::chrono::steady_clock::now().time_since_epoch();
	return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
}


void
set_blocking_hooks(blocking_release_hook release, blocking_reacquire_hook reacquire)
{
	// The hooks are stored one after the other, not as a pair, so change them while no thread is
	// inside a blocking wait.
	releaseHook = release;
	reacquireHook = reacquire;
}


BBlockingWait::BBlockingWait()
    : depth(0)
{
	// The flush comes before the release hook, so it runs while the caller still holds whatever
	// that hook gives up. Copying each hook to a local makes the null test and the call use the
	// same pointer.
	if (BPrivate::wait_flush_hook flush = flushHook)
		flush();
	if (blocking_release_hook release = releaseHook)
		depth = release();
}


BBlockingWait::~BBlockingWait()
{
	// Hands back the depth that the release hook reported, or 0 when none was installed.
	if (blocking_reacquire_hook reacquire = reacquireHook)
		reacquire(depth);
}


void
BPrivate::set_wait_flush_hook(wait_flush_hook hook)
{
	flushHook = hook;
}


// Does nothing when CHIRPA_KEEP_CORE_DUMPS is defined.
void
BPrivate::KeepMemoryPrivate()
{
#ifndef CHIRPA_KEEP_CORE_DUMPS
	prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}


void
BPrivate::WipeMemory(void* bytes, size_t length)
{
	// An empty vector may pass a null pointer with length 0, as SecretText does. Unlike a plain
	// memset, explicit_bzero is not optimised away.
	if (bytes != nullptr && length > 0)
		explicit_bzero(bytes, length);
}

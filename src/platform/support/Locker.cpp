#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <Locker.h>

namespace {

// How often a locker looks again, awake, before it sleeps on a held lock.
const int kSpins = 200;


void
CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
	__builtin_ia32_pause();
#endif
}

} // namespace


// Taking and giving up the lock goes through a plain mutex. A thread that
// holds the lock already changes only the depth, without the mutex: only the
// owner writes the depth while it holds, and only the owner can find itself
// as owner. Both are atomic, so IsLocked and CountLocks may be asked from any
// thread.
struct BLocker::Data {
	std::string name;
	std::mutex stateLock;
	std::condition_variable released;
	std::atomic<std::thread::id> owner {};
	std::atomic<int32> count { 0 };
};


BLocker::BLocker()
    : BLocker("some BLocker")
{
}


BLocker::BLocker(const char* name)
    : data(std::make_unique<Data>())
{
	data->name = name == nullptr ? "" : name;
}


BLocker::~BLocker() = default;


bool
BLocker::Lock()
{
	return LockWithTimeout(INT64_MAX) == B_OK;
}


status_t
BLocker::LockWithTimeout(bigtime_t timeout)
{
	std::thread::id self = std::this_thread::get_id();
	if (data->owner.load(std::memory_order_relaxed) == self) {
		data->count.fetch_add(1, std::memory_order_relaxed);
		return B_OK;
	}
	std::unique_lock<std::mutex> lock(data->stateLock);
	if (data->count > 0 && data->owner == self) {
		data->count++;
		return B_OK;
	}
	auto free = [this] { return data->count == 0; };
	// Most holders let go within microseconds: waiting for that awake spares
	// both threads a system call and a switch.
	for (int spin = 0; spin < kSpins && !free() && timeout > 0; spin++) {
		lock.unlock();
		CpuRelax();
		lock.lock();
	}
	// Anything past a few centuries is a wait without end.
	if (timeout >= bigtime_t(1) << 62) {
		data->released.wait(lock, free);
	} else if (!data->released.wait_for(
	                   lock, std::chrono::microseconds(std::max<bigtime_t>(timeout, 0)), free)) {
		return B_TIMED_OUT;
	}
	data->owner = self;
	data->count = 1;
	return B_OK;
}


void
BLocker::Unlock()
{
	std::thread::id self = std::this_thread::get_id();
	// Unlocking a lock this thread does not hold is ignored.
	if (data->owner.load(std::memory_order_relaxed) != self)
		return;
	if (data->count.load(std::memory_order_relaxed) > 1) {
		data->count.fetch_sub(1, std::memory_order_relaxed);
		return;
	}
	std::lock_guard<std::mutex> lock(data->stateLock);
	data->count = 0;
	data->owner = std::thread::id();
	data->released.notify_one();
}


bool
BLocker::IsLocked() const
{
	std::lock_guard<std::mutex> lock(data->stateLock);
	return data->count > 0 && data->owner == std::this_thread::get_id();
}


int32
BLocker::CountLocks() const
{
	std::lock_guard<std::mutex> lock(data->stateLock);
	return data->count;
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <string>
#include <thread>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <Locker.h>

namespace {

// The lock word: free, held, or held with a thread asleep on it.
enum : int {
	kFree = 0,
	kHeld = 1,
	kContended = 2,
};

// The most a locker looks again, awake, before it sleeps on a held lock.
const int kMaxSpins = 400;


bigtime_t
Now()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return bigtime_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}


// Sleeps while word still holds value, at most timeout µs (< 0: no bound).
void
FutexWait(std::atomic<int>& word, int value, bigtime_t timeout)
{
	timespec bound;
	timespec* bounded = NULL;
	if (timeout >= 0) {
		bound.tv_sec = timeout / 1000000;
		bound.tv_nsec = (timeout % 1000000) * 1000;
		bounded = &bound;
	}
	syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, value, bounded, NULL, 0);
}


void
FutexWakeOne(std::atomic<int>& word)
{
	syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, 1, NULL, NULL, 0);
}

} // namespace


// Taking a free lock is one compare-and-swap, giving up a lock nobody waits
// for one exchange: no system call either way. A thread that finds the lock
// held looks again awake for a while, as most holders let go within
// microseconds, then sleeps on the word. How long it looks adapts to how
// long waits for this lock turned out to be: a lock held for long stretches
// soon costs its waiters no spinning, one let go quickly spares them the
// sleep and their holder the wake. Only the owner writes the depth; the
// owner and the depth are atomic, so IsLocked and CountLocks may be asked
// from any thread.
struct BLocker::Data {
	std::string name;
	std::atomic<int> word { kFree };
	std::atomic<std::thread::id> owner {};
	std::atomic<int32> count { 0 };
	std::atomic<int> spinEstimate { kMaxSpins / 8 };

	bool TryTake()
	{
		int expected = kFree;
		return word.compare_exchange_strong(
		        expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
	}

	// Looks for the lock let go within the adaptive bound; true when taken.
	bool Spin();
	// Sleeps until the lock is taken or timeout µs (< 0: no bound) passed.
	bool Sleep(bigtime_t timeout);
};


bool
BLocker::Data::Spin()
{
	int estimate = spinEstimate.load(std::memory_order_relaxed);
	int bound = std::min(kMaxSpins, estimate * 2 + 10);
	for (int spins = 1; spins <= bound; spins++) {
		BPrivate::CpuRelax();
		if (word.load(std::memory_order_relaxed) == kFree && TryTake()) {
			spinEstimate.store(estimate + (spins - estimate) / 8, std::memory_order_relaxed);
			return true;
		}
	}
	// The holder keeps it longer than a spin is worth: look less next time.
	spinEstimate.store(estimate / 2, std::memory_order_relaxed);
	return false;
}


bool
BLocker::Data::Sleep(bigtime_t timeout)
{
	bigtime_t deadline = timeout < 0 ? 0 : Now() + timeout;
	// Marked contended before sleeping, so the holder's unlock wakes one
	// sleeper; a thread woken takes the lock as contended, since others may
	// still sleep.
	while (word.exchange(kContended, std::memory_order_acquire) != kFree) {
		bigtime_t left = -1;
		if (timeout >= 0) {
			left = deadline - Now();
			if (left <= 0)
				return false;
		}
		FutexWait(word, kContended, left);
	}
	return true;
}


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
	if (!data->TryTake()) {
		if (timeout <= 0)
			return B_TIMED_OUT;
		// Anything past a few centuries is a wait without end.
		bool taken = data->Spin() || data->Sleep(timeout >= bigtime_t(1) << 62 ? -1 : timeout);
		if (!taken)
			return B_TIMED_OUT;
	}
	data->owner.store(self, std::memory_order_relaxed);
	data->count.store(1, std::memory_order_relaxed);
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
	data->count.store(0, std::memory_order_relaxed);
	data->owner.store(std::thread::id(), std::memory_order_relaxed);
	if (data->word.exchange(kFree, std::memory_order_release) == kContended)
		FutexWakeOne(data->word);
}


bool
BLocker::IsLocked() const
{
	return data->count.load() > 0 && data->owner.load() == std::this_thread::get_id();
}


int32
BLocker::CountLocks() const
{
	return data->count.load();
}


void
BPrivate::CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
	__builtin_ia32_pause();
#endif
}

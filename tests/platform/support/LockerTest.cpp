#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Locker.h>


TEST(BLocker, OwnerMayLockAgainAndOthersWaitForTheLastUnlock)
{
	BLocker locker("test");
	ASSERT_TRUE(locker.Lock());
	ASSERT_TRUE(locker.Lock());
	EXPECT_TRUE(locker.IsLocked());
	EXPECT_EQ(locker.CountLocks(), 2);

	std::atomic<bool> acquired { false };
	status_t otherTry = B_OK;
	bool otherSeesLocked = true;
	std::promise<void> tried;
	std::thread other([&] {
		otherSeesLocked = locker.IsLocked();
		otherTry = locker.LockWithTimeout(0);
		tried.set_value();
		locker.Unlock(); // not held: ignored
		locker.Lock();
		acquired = true;
		locker.Unlock();
	});

	tried.get_future().wait();
	locker.Unlock();
	EXPECT_EQ(locker.CountLocks(), 1);
	EXPECT_FALSE(acquired);
	locker.Unlock();
	other.join();
	EXPECT_FALSE(otherSeesLocked);
	EXPECT_EQ(otherTry, B_TIMED_OUT);
	EXPECT_TRUE(acquired);
	EXPECT_EQ(locker.CountLocks(), 0);
	EXPECT_FALSE(locker.IsLocked());
}


// Threads that take the lock again while holding it still exclude each other
// (a plain counter under it comes out exact) and end with it free.
TEST(BLocker, NestedLockingThreadsExcludeEachOther)
{
	BLocker locker("nested");
	const int kThreads = 4;
	const int kRounds = 20000;
	int64 counter = 0;
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++) {
		threads.emplace_back([&] {
			for (int i = 0; i < kRounds; i++) {
				locker.Lock();
				locker.Lock();
				int64 seen = counter;
				locker.Unlock();
				counter = seen + 1;
				locker.Unlock();
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(counter, int64(kThreads) * kRounds);
	EXPECT_EQ(locker.CountLocks(), 0);
	EXPECT_FALSE(locker.IsLocked());
}


// A bounded wait on a lock another thread keeps gives up near its bound; one
// whose holder lets go in time gets the lock, and the holder's unlock wakes it.
TEST(BLocker, TimedWaitGivesUpOnAKeptLockAndTakesOneLetGo)
{
	BLocker locker("timed");
	std::promise<void> held;
	std::promise<void> release;
	std::thread holder([&] {
		locker.Lock();
		held.set_value();
		release.get_future().wait();
		locker.Unlock();
	});
	held.get_future().wait();

	auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(locker.LockWithTimeout(20000), B_TIMED_OUT);
	EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
	EXPECT_FALSE(locker.IsLocked());

	std::thread releaser([&] {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		release.set_value();
	});
	EXPECT_EQ(locker.LockWithTimeout(10000000), B_OK);
	EXPECT_TRUE(locker.IsLocked());
	EXPECT_EQ(locker.CountLocks(), 1);
	locker.Unlock();
	releaser.join();
	holder.join();
	EXPECT_EQ(locker.CountLocks(), 0);
}

#include <atomic>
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

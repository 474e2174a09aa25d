#include <atomic>
#include <future>
#include <thread>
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

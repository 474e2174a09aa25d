/*
 * Exercises the semaphore calls on counts and timeouts, on waking blocked threads, and on the
 * hooks that run around a wait. The waking test runs AcquireOnce on spawned threads and polls the
 * count until one is blocked, so the release or delete meets a real waiter. The hook test shares
 * two file-level variables with its hook functions, so it resets them first and takes the hooks
 * out at the end.
 */
#include <gtest/gtest.h>

#include <OS.h>

namespace {

struct Waiter {
	sem_id sem;
	// Written by the waiting thread and read by the test after wait_for_thread, so the join orders
	// the two accesses.
	status_t result = B_OK;
};


status_t
AcquireOnce(void* data)
{
	auto* waiter = static_cast<Waiter*>(data);
	waiter->result = acquire_sem(waiter->sem);
	return B_OK;
}


// Returns once a thread is blocked on sem (its count goes negative).
void
WaitUntilSomeoneWaits(sem_id sem)
{
	int32 count = 0;
	// Also ends when get_sem_count fails, so a semaphore that is already deleted does not hang the
	// test.
	while (get_sem_count(sem, &count) == B_OK && count >= 0)
		snooze(1000);
}


int32 releaseCalls = 0;
int32 reacquiredDepth = 0;


int32
CountingRelease()
{
	releaseCalls++;
	// The same 3 has to arrive in RecordReacquire as its depth, which shows that the value is
	// carried across the wait.
	return 3;
}


void
RecordReacquire(int32 depth)
{
	reacquiredDepth = depth;
}

} // namespace


TEST(Semaphores, CountsAndTimeouts)
{
	sem_id sem = create_sem(1, "counter");
	ASSERT_GT(sem, 0);
	// The cases run in order on one semaphore. The first takes its only unit, so the next three
	// find a count of 0 and differ only in how they time out.
	struct Case {
		const char* name;
		int32 count;
		uint32 flags;
		bigtime_t timeout;
		status_t expected;
	} cases[] = {
		{ "available", 1, B_RELATIVE_TIMEOUT, 0, B_OK },
		{ "zero timeout does not wait", 1, B_RELATIVE_TIMEOUT, 0, B_WOULD_BLOCK },
		{ "short timeout runs out", 1, B_RELATIVE_TIMEOUT, 2000, B_TIMED_OUT },
		{ "deadline in the past", 1, B_ABSOLUTE_TIMEOUT, system_time() - 1, B_TIMED_OUT },
		{ "count below one", 0, B_RELATIVE_TIMEOUT, 0, B_BAD_VALUE },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		EXPECT_EQ(acquire_sem_etc(sem, test.count, test.flags, test.timeout), test.expected);
	}

	// The count is 0 here, so releasing 3 makes it 3. Taking 2 and then 1 uses them up, and the
	// plain acquire_sem does not block.
	EXPECT_EQ(release_sem_etc(sem, 3, 0), B_OK);
	int32 count = 0;
	EXPECT_EQ(get_sem_count(sem, &count), B_OK);
	EXPECT_EQ(count, 3);
	EXPECT_EQ(acquire_sem_etc(sem, 2, B_RELATIVE_TIMEOUT, 0), B_OK);
	EXPECT_EQ(acquire_sem(sem), B_OK);
	EXPECT_EQ(release_sem_etc(sem, 0, 0), B_BAD_VALUE);

	EXPECT_EQ(delete_sem(sem), B_OK);
	EXPECT_EQ(delete_sem(sem), B_BAD_SEM_ID);
	EXPECT_EQ(acquire_sem(sem), B_BAD_SEM_ID);
	EXPECT_EQ(release_sem(sem), B_BAD_SEM_ID);
	EXPECT_EQ(get_sem_count(sem, &count), B_BAD_SEM_ID);
	EXPECT_EQ(create_sem(-1, "negative"), B_BAD_VALUE);
}


TEST(Semaphores, ReleaseWakesAWaiterAndDeleteWakesTheRest)
{
	sem_id sem = create_sem(0, "gate");
	Waiter first { sem }, second { sem };
	thread_id a = spawn_thread(AcquireOnce, "first", B_NORMAL_PRIORITY, &first);
	resume_thread(a);
	WaitUntilSomeoneWaits(sem);
	release_sem(sem);
	ASSERT_EQ(wait_for_thread(a, nullptr), B_OK);
	EXPECT_EQ(first.result, B_OK);

	thread_id b = spawn_thread(AcquireOnce, "second", B_NORMAL_PRIORITY, &second);
	resume_thread(b);
	WaitUntilSomeoneWaits(sem);
	EXPECT_EQ(delete_sem(sem), B_OK);
	ASSERT_EQ(wait_for_thread(b, nullptr), B_OK);
	// The result started as B_OK, so this value can only come from the acquire that the delete
	// ended.
	EXPECT_EQ(second.result, B_BAD_SEM_ID);
}


TEST(Semaphores, BlockingWaitsRunTheHooksAroundTheWait)
{
	releaseCalls = 0;
	reacquiredDepth = 0;
	set_blocking_hooks(CountingRelease, RecordReacquire);
	sem_id sem = create_sem(1, "hooked");

	acquire_sem(sem); // available: no wait, no hooks
	EXPECT_EQ(releaseCalls, 0);

	// The acquire above took the only unit, so this one has to wait, and each hook runs once.
	EXPECT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 1000), B_TIMED_OUT);
	EXPECT_EQ(releaseCalls, 1);
	EXPECT_EQ(reacquiredDepth, 3);

	reacquiredDepth = 0;
	snooze(10);
	EXPECT_EQ(releaseCalls, 2);
	EXPECT_EQ(reacquiredDepth, 3);

	// Back to 0, so that a 3 seen below can only come from the end of this wait.
	reacquiredDepth = 0;
	{
		// The constructor runs the release hook and leaving the scope runs the other one, which is
		// why the block has braces of its own.
		BBlockingWait wait;
		EXPECT_EQ(releaseCalls, 3);
	}
	EXPECT_EQ(reacquiredDepth, 3);

	// Later waits in this process must not call the test's hooks.
	set_blocking_hooks(nullptr, nullptr);
	delete_sem(sem);
}

/*
 * Runs small thread functions through spawn, resume, kill and join, and checks the status that
 * each join delivers. The functions get their data through the void pointer, so what it points to
 * has to outlive the thread; the tests join before such locals go out of scope. Some functions end
 * their own thread from nested calls, which shows that destructors still run. Others are killed
 * from outside, once while running and once before they ever start.
 */
#include <atomic>
#include <gtest/gtest.h>

#include <OS.h>

namespace {

status_t
ReturnDouble(void* data)
{
	// The returned value becomes the thread's result: 21 gives 42.
	return 2 * *static_cast<int32*>(data);
}


// Sets the flag when its frame is left, by a normal return or by unwinding, so the test can tell
// that destructors ran.
struct Flag {
	std::atomic<bool>* flag;
	~Flag() { *flag = true; }
};


void
EndThread()
{
	// Ends the thread two calls below its entry function; the 7 is what the join must deliver.
	exit_thread(7);
}


void
EndInsideAFrameWithADestructor(std::atomic<bool>* unwound)
{
	Flag flag { unwound };
	EndThread();
}


status_t
ExitFromNestedCall(void* data)
{
	EndInsideAFrameWithADestructor(static_cast<std::atomic<bool>*>(data));
	return 0; // never reached
}


status_t
KillSelf(void* data)
{
	// Does not return: the join sees B_INTERRUPTED and not the 0 below.
	kill_thread(find_thread(NULL));
	return 0;
}


status_t
CountRun(void* data)
{
	++*static_cast<std::atomic<int32>*>(data);
	return B_OK;
}


struct Checked {
	// Must hold a valid semaphore before the thread is spawned, as the thread waits on it without
	// checking the outcome.
	sem_id go;
	thread_id seenId = 0;
};


// Waits to be let go, then reports whether it was marked as killed.
status_t
ReportKilled(void* data)
{
	auto* checked = static_cast<Checked*>(data);
	checked->seenId = find_thread(NULL);
	acquire_sem(checked->go);
	// Passes the mark out as the thread's result, 1 for killed. Reaching this line at all shows
	// that the kill did not stop the thread.
	return has_thread_been_killed(find_thread(NULL)) ? 1 : 0;
}

} // namespace


TEST(Threads, SpawnedThreadRunsAfterResumeAndIsJoinedOnce)
{
	int32 value = 21;
	thread_id thread = spawn_thread(ReturnDouble, "doubler", B_NORMAL_PRIORITY, &value);
	ASSERT_GT(thread, 0);
	// The thread can be found by name before it has been resumed.
	EXPECT_EQ(find_thread("doubler"), thread);
	EXPECT_EQ(resume_thread(thread), B_OK);
	status_t result = 0;
	EXPECT_EQ(wait_for_thread(thread, &result), B_OK);
	EXPECT_EQ(result, 42);
	// The first join used the id up, so from here on the id and the name are both unknown.
	EXPECT_EQ(wait_for_thread(thread, &result), B_BAD_THREAD_ID);
	EXPECT_EQ(resume_thread(thread), B_BAD_THREAD_ID);
	EXPECT_EQ(find_thread("doubler"), B_NAME_NOT_FOUND);

	thread_id next = spawn_thread(ReturnDouble, "doubler", B_NORMAL_PRIORITY, &value);
	EXPECT_GT(next, thread); // ids are never reused
	EXPECT_EQ(rename_thread(next, "renamed"), B_OK);
	EXPECT_EQ(find_thread("renamed"), next);
	// Waiting for a thread nobody resumed starts it.
	EXPECT_EQ(wait_for_thread(next, &result), B_OK);
	EXPECT_EQ(result, 42);
	EXPECT_EQ(spawn_thread(nullptr, "none", B_NORMAL_PRIORITY, nullptr), B_BAD_VALUE);
}


TEST(Threads, ThreadThatEndsItselfUnwindsAndIsJoined)
{
	std::atomic<bool> unwound { false };
	thread_id thread = spawn_thread(ExitFromNestedCall, "exiter", B_NORMAL_PRIORITY, &unwound);
	ASSERT_EQ(resume_thread(thread), B_OK);
	status_t result = 0;
	ASSERT_EQ(wait_for_thread(thread, &result), B_OK);
	EXPECT_EQ(result, 7);
	EXPECT_TRUE(unwound);

	thread = spawn_thread(KillSelf, "suicide", B_NORMAL_PRIORITY, nullptr);
	resume_thread(thread);
	ASSERT_EQ(wait_for_thread(thread, &result), B_OK);
	EXPECT_EQ(result, B_INTERRUPTED);
}


TEST(Threads, ManyThreadsEndingThemselvesLeaveNothingBehind)
{
	std::atomic<bool> unwound[64];
	thread_id threads[64];
	// All 64 are started before the first is joined, so many can be ending at the same time. Each
	// has a flag of its own, cleared before its thread is spawned.
	for (int i = 0; i < 64; i++) {
		unwound[i] = false;
		threads[i] = spawn_thread(ExitFromNestedCall, "many", B_NORMAL_PRIORITY, &unwound[i]);
		ASSERT_EQ(resume_thread(threads[i]), B_OK);
	}
	for (int i = 0; i < 64; i++) {
		status_t result = 0;
		ASSERT_EQ(wait_for_thread(threads[i], &result), B_OK);
		EXPECT_EQ(result, 7);
		EXPECT_TRUE(unwound[i]);
	}
	EXPECT_EQ(find_thread("many"), B_NAME_NOT_FOUND);
}


TEST(Threads, KillingAnotherThreadOnlyMarksIt)
{
	Checked checked;
	checked.go = create_sem(0, "go");
	thread_id thread = spawn_thread(ReportKilled, "victim", B_NORMAL_PRIORITY, &checked);
	resume_thread(thread);
	EXPECT_FALSE(has_thread_been_killed(thread));
	// The thread cannot finish before go is released, so the mark is set and checked while it
	// still exists.
	EXPECT_EQ(kill_thread(thread), B_OK);
	EXPECT_TRUE(has_thread_been_killed(thread));
	release_sem(checked.go);
	status_t result = 0;
	ASSERT_EQ(wait_for_thread(thread, &result), B_OK);
	EXPECT_EQ(result, 1);
	EXPECT_EQ(checked.seenId, thread);
	EXPECT_EQ(kill_thread(thread), B_BAD_THREAD_ID);
	delete_sem(checked.go);

	// A thread killed before it ran never runs.
	std::atomic<int32> runs { 0 };
	thread = spawn_thread(CountRun, "never", B_NORMAL_PRIORITY, &runs);
	EXPECT_EQ(kill_thread(thread), B_OK);
	EXPECT_EQ(resume_thread(thread), B_BAD_THREAD_ID);
	// Resuming is refused, yet the killed thread can still be joined once for its result.
	ASSERT_EQ(wait_for_thread(thread, &result), B_OK);
	EXPECT_EQ(result, B_INTERRUPTED);
	EXPECT_EQ(runs, 0);
}


TEST(Threads, MainThreadHasAnIdOfItsOwn)
{
	thread_id self = find_thread(NULL);
	EXPECT_GT(self, 0);
	EXPECT_EQ(find_thread(NULL), self);
	// The main thread was not spawned, and here it would also be waiting for itself.
	EXPECT_EQ(wait_for_thread(self, nullptr), B_BAD_THREAD_ID);
	EXPECT_GE(system_time(), 0);
}

#ifndef CHIRPA_KERNEL_OS_H
#define CHIRPA_KERNEL_OS_H

#include <SupportDefs.h>

typedef int32 thread_id;
typedef int32 sem_id;
typedef status_t (*thread_func)(void* data);

enum {
	B_LOW_PRIORITY = 5,
	B_NORMAL_PRIORITY = 10,
	B_DISPLAY_PRIORITY = 15,
	B_URGENT_DISPLAY_PRIORITY = 20,
	B_REAL_TIME_DISPLAY_PRIORITY = 100,
};

enum {
	B_TIMEOUT = 8,
	B_RELATIVE_TIMEOUT = 8,
	B_ABSOLUTE_TIMEOUT = 16,
	B_CAN_INTERRUPT = 1,
	B_DO_NOT_RESCHEDULE = 2,
};

#define B_INFINITE_TIMEOUT (9223372036854775807LL)
#define B_OS_NAME_LENGTH 32

// Threads start suspended; resume_thread lets them run. Every thread must be
// joined with wait_for_thread once (a thread nobody joins is reaped when the
// process ends). A thread is never killed asynchronously: kill_thread on
// another thread only marks it (see has_thread_been_killed) and returns;
// kill_thread on the calling thread or exit_thread ends it by unwinding to
// its entry function (a private exception caught only there, so neither may
// be called from a noexcept function or a destructor); on the main thread,
// which has no entry function of ours, they end the process. A thread killed
// before it was resumed ends without running. wait_for_thread starts a
// thread that was never resumed; a second wait for the same thread fails
// with B_BAD_THREAD_ID. Priorities are recorded, not applied.
thread_id spawn_thread(thread_func func, const char* name, int32 priority, void* data);
status_t resume_thread(thread_id thread);
status_t kill_thread(thread_id thread);
[[noreturn]] void exit_thread(status_t status);
status_t wait_for_thread(thread_id thread, status_t* returnValue);
// find_thread(NULL) is the calling thread; otherwise the first living thread
// spawned with that name, or B_NAME_NOT_FOUND.
thread_id find_thread(const char* name);
bool has_thread_been_killed(thread_id thread);
status_t rename_thread(thread_id thread, const char* newName);

// A semaphore deleted while threads wait on it wakes them with B_BAD_SEM_ID.
// acquire_sem_etc with B_RELATIVE_TIMEOUT and a zero timeout answers
// B_WOULD_BLOCK instead of waiting; a wait that runs out answers B_TIMED_OUT.
sem_id create_sem(int32 count, const char* name);
status_t delete_sem(sem_id sem);
status_t acquire_sem(sem_id sem);
status_t acquire_sem_etc(sem_id sem, int32 count, uint32 flags, bigtime_t timeout);
status_t release_sem(sem_id sem);
status_t release_sem_etc(sem_id sem, int32 count, uint32 flags);
status_t get_sem_count(sem_id sem, int32* count);

status_t snooze(bigtime_t microseconds);
bigtime_t system_time(); // microseconds on a monotonic clock

// Functions run around every blocking wait (acquire_sem, wait_for_thread,
// snooze): the interface kit installs the ones that release and re-take the
// GUI lock, so a thread never waits while holding it.
typedef int32 (*blocking_release_hook)(); // returns the depth released
typedef void (*blocking_reacquire_hook)(int32 depth);
void set_blocking_hooks(blocking_release_hook release, blocking_reacquire_hook reacquire);

// RAII form of the hooks, for layer code that blocks in other ways
// (sockets, name resolution, condition variables).
class BBlockingWait {
public:
	BBlockingWait();
	~BBlockingWait();
	BBlockingWait(const BBlockingWait&) = delete;
	BBlockingWait& operator=(const BBlockingWait&) = delete;

private:
	int32 depth;
};

namespace BPrivate {

// Run first in every blocking wait on the calling thread (BBlockingWait):
// the application kit sends the wake-ups the thread still holds back, so no
// looper sleeps on a post while its poster waits.
typedef void (*wait_flush_hook)();
void set_wait_flush_hook(wait_flush_hook hook);

// Keeps the process out of core dumps and out of reach of ptrace by the
// user's other processes, since the password lives in its memory (release
// builds; debug and sanitizer builds keep their dumps). Call first in main.
void KeepMemoryPrivate();

// Overwrites length bytes with zeros in a way the compiler may not leave
// out, for secrets about to be freed or forgotten.
void WipeMemory(void* bytes, size_t length);

} // namespace BPrivate

#endif // CHIRPA_KERNEL_OS_H

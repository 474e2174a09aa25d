/*
 * Runs a caller's step on its own thread, sleeping on wake between rounds, until Stop makes Loop
 * run flush once and release ended. To shut down, call Stop, then WaitUntilFlushed if the flush
 * matters, then Join.
 */
#include "SendingThread.h"


SendingThread::SendingThread(const char* name, Step step, Flush flush)
    : name(name)
    , step(std::move(step))
    , flush(std::move(flush))
    , stopping(false)
    , deadline(0)
    , wake(create_sem(0, "sending thread wake"))
    , ended(create_sem(0, "sending thread ended"))
    , thread(-1)
{
}


SendingThread::~SendingThread()
{
	Stop(0);
	Join();
	delete_sem(wake);
	delete_sem(ended);
}


status_t
SendingThread::Start()
{
	thread_id spawned = spawn_thread(Run, name.String(), B_NORMAL_PRIORITY, this);
	if (spawned < 0)
		return spawned;
	thread = spawned;
	return resume_thread(spawned);
}


void
SendingThread::Wake()
{
	release_sem(wake);
}


void
SendingThread::Stop(bigtime_t bound)
{
	bigtime_t none = 0;
	// Only a first call finds 0 here, so a later Stop(0), such as the destructor's, does not
	// shorten the bound.
	deadline.compare_exchange_strong(none, system_time() + bound);
	stopping = true;
	release_sem(wake);
}


bool
SendingThread::Stopping() const
{
	return stopping;
}


bool
SendingThread::WaitUntilFlushed()
{
	if (thread < 0)
		return true;
	if (acquire_sem_etc(ended, 1, B_ABSOLUTE_TIMEOUT, deadline) != B_OK)
		return false;
	// Left for a later call, or for Join.
	release_sem(ended);
	return true;
}


void
SendingThread::Join()
{
	thread_id running = thread.exchange(-1);
	if (running < 0)
		return;
	status_t result;
	wait_for_thread(running, &result);
}


int32
SendingThread::Run(void* data)
{
	static_cast<SendingThread*>(data)->Loop();
	return B_OK;
}


void
SendingThread::Loop()
{
	for (;;) {
		if (stopping) {
			flush();
			release_sem(ended);
			return;
		}
		bigtime_t wait = step();
		// A stop during the step skips the sleep; one arriving after this check releases wake, so
		// the acquire below still returns.
		if (stopping)
			continue;
		if (wait == B_INFINITE_TIMEOUT)
			acquire_sem(wake);
		else if (wait > 0)
			acquire_sem_etc(wake, 1, B_RELATIVE_TIMEOUT, wait);
	}
}

#include "KeepAlive.h"

#include <Autolock.h>
#include <NetEndpoint.h>

#include "MsnSession.h"


KeepAlive::KeepAlive(MsnSession* session)
    : session(session)
    , wake(-1)
    , thread(-1)
    , lastHeard(0)
    , pingSent(false)
    , interval(0)
{
}


KeepAlive::~KeepAlive()
{
	Stop();
}


void
KeepAlive::Start(int32 seconds)
{
	Stop();
	BAutolock lock(stateLock);
	interval = bigtime_t(seconds) * 1000000;
	lastHeard = system_time();
	pingSent = false;
	// Each watch has a semaphore of its own: a Stop racing with a Start (a
	// sign-out while the server confirms a sign-in) wakes the watch it ends,
	// never the next one.
	wake = create_sem(0, "keep-alive");
	thread = spawn_thread(Run, "keep-alive", B_NORMAL_PRIORITY, this);
	if (thread >= 0)
		resume_thread(thread);
}


void
KeepAlive::Stop()
{
	thread_id running;
	sem_id runningWake;
	{
		BAutolock lock(stateLock);
		running = thread;
		if (running < 0 || running == find_thread(NULL))
			return;
		runningWake = wake;
		// The thread ends once it is no longer the one watching.
		thread = -1;
		wake = -1;
	}
	release_sem(runningWake);
	status_t result;
	wait_for_thread(running, &result);
	delete_sem(runningWake);
}


void
KeepAlive::Heard()
{
	BAutolock lock(stateLock);
	lastHeard = system_time();
	pingSent = false;
}


int32
KeepAlive::Run(void* data)
{
	static_cast<KeepAlive*>(data)->Loop();
	return 0;
}


void
KeepAlive::Loop()
{
	for (;;) {
		bool ping = false;
		bool dead = false;
		bigtime_t wait;
		sem_id ownWake;
		{
			BAutolock lock(stateLock);
			if (thread != find_thread(NULL))
				return;
			ownWake = wake;
			bigtime_t due = lastHeard + interval;
			bigtime_t now = system_time();
			if (now >= due) {
				if (pingSent)
					dead = true;
				else {
					ping = pingSent = true;
					lastHeard = now; // the answer is due one interval from now
				}
			}
			wait = dead ? 0 : (ping ? interval : due - now);
		}
		if (dead) {
			// The receive loop sees the connection end and reports it lost.
			session->GetSocket()->Close();
			return;
		}
		if (ping)
			session->Send("PNG", true);
		// Woken by Stop (or its semaphore gone): the check above ends the loop.
		acquire_sem_etc(ownWake, 1, B_RELATIVE_TIMEOUT, wait);
	}
}

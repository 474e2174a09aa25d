#include "KeepAlive.h"

#include <Autolock.h>
#include <NetEndpoint.h>

#include "MsnSession.h"


KeepAlive::KeepAlive(MsnSession* session)
    : session(session)
    , wake(create_sem(0, "keep-alive"))
    , thread(-1)
    , lastHeard(0)
    , pingSent(false)
    , interval(0)
    , stopping(false)
{
}


KeepAlive::~KeepAlive()
{
	Stop();
	delete_sem(wake);
}


void
KeepAlive::Start(int32 seconds)
{
	Stop();
	BAutolock lock(stateLock);
	interval = bigtime_t(seconds) * 1000000;
	lastHeard = system_time();
	pingSent = false;
	stopping = false;
	thread = spawn_thread(Run, "keep-alive", B_NORMAL_PRIORITY, this);
	if (thread >= 0)
		resume_thread(thread);
}


void
KeepAlive::Stop()
{
	thread_id running;
	{
		BAutolock lock(stateLock);
		running = thread;
		if (running < 0 || running == find_thread(NULL))
			return;
		stopping = true;
		thread = -1;
	}
	release_sem(wake);
	status_t result;
	wait_for_thread(running, &result);
	// A release that came after the thread had ended would wake the next one.
	while (acquire_sem_etc(wake, 1, B_RELATIVE_TIMEOUT, 0) == B_OK) { }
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
		{
			BAutolock lock(stateLock);
			if (stopping)
				return;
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
		if (acquire_sem_etc(wake, 1, B_RELATIVE_TIMEOUT, wait) == B_OK)
			return;
	}
}

#ifndef CHIRPA_NOTIFICATION_KEEPALIVE_H
#define CHIRPA_NOTIFICATION_KEEPALIVE_H

#include <Locker.h>
#include <OS.h>

class MsnSession;

// Notices a notification connection that died without a word (a router that
// dropped an idle flow): after an interval without a line from the server it
// sends "PNG"; when the next interval passes without a line too, it closes
// the connection, so the receive loop reports it lost as for a closed socket.
class KeepAlive {
public:
	explicit KeepAlive(MsnSession* session);
	~KeepAlive();

	// Starts watching with the interval in seconds (again after a Stop).
	void Start(int32 seconds);
	// Stops watching and joins the thread; safe from any thread but its own.
	void Stop();
	// Any line from the server counts as life.
	void Heard();

private:
	static int32 Run(void* data);
	void Loop();

	MsnSession* session; // not owned; outlives this object
	sem_id wake; // the running watch's, released by Stop; guarded by stateLock
	thread_id thread; // the running watch; guarded by stateLock
	BLocker stateLock; // guards wake, thread, lastHeard, pingSent, interval
	bigtime_t lastHeard;
	bool pingSent;
	bigtime_t interval;
};

#endif // CHIRPA_NOTIFICATION_KEEPALIVE_H

#ifndef CHIRPA_NOTIFICATION_RECONNECTOR_H
#define CHIRPA_NOTIFICATION_RECONNECTOR_H

#include <Locker.h>
#include <Looper.h>
#include <OS.h>

class MsnMainSession;

// Signs a notification session in again by itself when its connection is
// lost after a completed sign-in: with the same account, password and
// status, after waits of 1, 2, 4 … seconds (±20 %) up to the
// reconnect_max_delay setting; at once when the lost connection had lived for
// more than a minute, and after 10–30 s when the server said it was going
// down. An authentication failure or a sign-in elsewhere ends the attempts.
// It raises kReconnecting and kReconnected through the session.
//
// While it waits, every contact is shown offline (their presence is not
// known). Made by whoever owns the session, before or after its sign-in, and
// started with Run(); Stop() then Lock()/Quit() before the session is signed
// out or deleted.
class Reconnector : public BLooper {
public:
	explicit Reconnector(MsnMainSession* session);

	// Ends the attempts for good: a wait is cut short and no further attempt
	// starts. Safe from any thread but the looper's own.
	void Stop();
	// True while a lost connection has not been replaced by a new sign-in.
	bool Reconnecting() const;
	// Whether a connection lost now would be repaired: a sign-in has
	// completed, and neither Stop nor the server has ruled it out.
	bool WillRepair() const;

	void MessageReceived(BMessage* message) override;

	// The wait before attempt (from 1): 2^(attempt-1) seconds, ±20 %, at most
	// maxDelay seconds. fraction in [0, 1) picks the jitter.
	static bigtime_t Delay(int32 attempt, int32 maxDelay, double fraction);

protected:
	~Reconnector() override;

private:
	void _Attempt();
	bool _Wait(bigtime_t delay);

	MsnMainSession* session; // not owned; outlives this looper
	sem_id cancel; // released by Stop
	mutable BLocker stateLock; // guards the fields below
	bool stopped;
	bool connecting; // an attempt is connecting to the server
	bool finished; // the server ruled a new sign-in out
	bool signedIn; // a sign-in has completed, so a loss is worth repairing
	bool down;
	bool serverGoingDown;
	int32 attempt;
	bigtime_t connectedSince;
};

#endif // CHIRPA_NOTIFICATION_RECONNECTOR_H

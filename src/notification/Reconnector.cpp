#include "Reconnector.h"

#include <algorithm>
#include <random>

#include <Autolock.h>
#include <Message.h>
#include <NetEndpoint.h>

#include "EventCodes.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "ServerSettings.h"

namespace {

// Posted to itself when an attempt could not even reach the server.
const uint32 kRetry = 'Rrty';

// A connection that lived this long was good: the first attempt starts at once.
const bigtime_t kLongLived = 60 * 1000000LL;
// After "the server is going down" the first attempt waits a random time in
// this range, so a restarting server is not met by every client at once.
const bigtime_t kShutdownWaitLeast = 10 * 1000000LL;
const bigtime_t kShutdownWaitMost = 30 * 1000000LL;


double
RandomFraction()
{
	static std::minstd_rand generator(static_cast<unsigned>(system_time()));
	return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

} // namespace


Reconnector::Reconnector(MsnMainSession* session)
    : BLooper("reconnector")
    , session(session)
    , cancel(create_sem(0, "reconnector cancel"))
    , stopped(false)
    , connecting(false)
    , finished(false)
    , signedIn(false)
    , down(false)
    , serverGoingDown(false)
    , attempt(0)
    , connectedSince(system_time())
{
	session->Subscribe(this);
	// Subscribed first: a sign-in completing meanwhile is seen one way or
	// the other.
	signedIn = session->HasSignedIn();
}


Reconnector::~Reconnector()
{
	session->Unsubscribe(this);
	delete_sem(cancel);
}


void
Reconnector::Stop()
{
	{
		BAutolock lock(stateLock);
		stopped = true;
	}
	release_sem(cancel);
	// The looper may be in an attempt's connect, which only its own bound
	// would end: the socket is closed under it (again and again, as the
	// attempt may not have made its socket yet) until the looper is free.
	while (LockWithTimeout(20000) == B_TIMED_OUT) {
		bool closing;
		{
			BAutolock lock(stateLock);
			closing = connecting;
		}
		if (closing)
			session->Disconnect();
	}
	Unlock();
}


bool
Reconnector::Reconnecting() const
{
	BAutolock lock(stateLock);
	return down && !finished && !stopped;
}


bool
Reconnector::WillRepair() const
{
	// Asked from a window that may have taken up the sign-in's event before
	// this looper did: the session itself knows at once that it signed in.
	bool sessionSignedIn = session->HasSignedIn();
	BAutolock lock(stateLock);
	return (signedIn || sessionSignedIn) && !finished && !stopped;
}


bigtime_t
Reconnector::Delay(int32 attempt, int32 maxDelay, double fraction)
{
	double seconds = 1.0;
	for (int32 i = 1; i < attempt && seconds < maxDelay; i++)
		seconds *= 2;
	seconds *= 0.8 + 0.4 * fraction;
	seconds = std::min(seconds, double(maxDelay));
	return static_cast<bigtime_t>(seconds * 1000000);
}


void
Reconnector::MessageReceived(BMessage* message)
{
	switch (message->what) {
	case kSignedIn: {
		bool repaired;
		{
			BAutolock lock(stateLock);
			repaired = down;
			signedIn = true;
			down = false;
			serverGoingDown = false;
			attempt = 0;
			connectedSince = system_time();
		}
		if (repaired) {
			BMessage reconnected(kReconnected);
			session->NotifyObservers(&reconnected);
		}
		break;
	}
	case kAuthenticationFailed:
	case kSignedOutElsewhere: {
		BAutolock lock(stateLock);
		finished = true;
		break;
	}
	case kServerGoingDown: {
		BAutolock lock(stateLock);
		serverGoingDown = true;
		break;
	}
	case kConnectionLost: {
		void* lost = NULL;
		if (message->FindPointer("session", &lost) != B_OK
		        || lost != static_cast<MsnSession*>(session))
			break;
		{
			BAutolock lock(stateLock);
			if (stopped || finished || !signedIn)
				break;
			down = true;
		}
		session->GetSessionData()->OfflineAll();
		_Attempt();
		break;
	}
	case kRetry:
		_Attempt();
		break;
	default:
		BLooper::MessageReceived(message);
		break;
	}
}


void
Reconnector::_Attempt()
{
	bigtime_t delay;
	int32 number;
	{
		BAutolock lock(stateLock);
		if (stopped || finished)
			return;
		number = ++attempt;
		if (number == 1 && serverGoingDown) {
			delay = kShutdownWaitLeast
			        + bigtime_t(RandomFraction() * (kShutdownWaitMost - kShutdownWaitLeast));
		} else if (number == 1 && system_time() - connectedSince > kLongLived)
			delay = 0;
		else
			delay = Delay(number, ServerSettings::Current().ReconnectMaxDelay(), RandomFraction());
	}
	BMessage reconnecting(kReconnecting);
	reconnecting.AddInt32("attempt", number);
	reconnecting.AddInt32("delay", int32(delay / 1000));
	session->NotifyObservers(&reconnecting);
	if (!_Wait(delay))
		return;
	{
		BAutolock lock(stateLock);
		if (stopped || finished)
			return;
		connecting = true;
	}
	bool reached = session->SignInAgain();
	{
		BAutolock lock(stateLock);
		connecting = false;
		if (stopped)
			return;
	}
	// A failed sign-in raises kConnectionLost again; a server out of reach
	// does not, so that case asks for the next attempt itself.
	if (!reached)
		PostMessage(kRetry);
}


// False when Stop cut the wait short.
bool
Reconnector::_Wait(bigtime_t delay)
{
	if (delay <= 0)
		return acquire_sem_etc(cancel, 1, B_RELATIVE_TIMEOUT, 0) != B_OK;
	return acquire_sem_etc(cancel, 1, B_RELATIVE_TIMEOUT, delay) != B_OK;
}

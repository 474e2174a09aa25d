/*
 * Each constructor fills one of two pointers and records whether Lock succeeded, which decides
 * what the destructor releases.
 */
#include <Autolock.h>
#include <Looper.h>


BAutolock::BAutolock(BLocker* locker)
    : locker(locker)
    , looper(nullptr)
    , locked(locker != nullptr && locker->Lock())
{
}


BAutolock::BAutolock(BLocker& locker)
    : BAutolock(&locker)
{
}


BAutolock::BAutolock(BLooper* looper)
    : locker(nullptr)
    , looper(looper)
    , locked(looper != nullptr && looper->Lock())
{
}


BAutolock::~BAutolock()
{
	// A null argument or failed Lock leaves nothing to unlock.
	if (!locked)
		return;
	if (locker != nullptr)
		locker->Unlock();
	else
		looper->Unlock();
}


bool
BAutolock::IsLocked() const
{
	return locked;
}

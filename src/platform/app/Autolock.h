#ifndef CHIRPA_APP_AUTOLOCK_H
#define CHIRPA_APP_AUTOLOCK_H

#include <Locker.h>

class BLooper;

// Holds a lock (or a looper's lock) for the life of the object.
class BAutolock {
public:
	BAutolock(BLocker* locker);
	BAutolock(BLocker& locker);
	BAutolock(BLooper* looper);
	~BAutolock();

	bool IsLocked() const;

	BAutolock(const BAutolock&) = delete;
	BAutolock& operator=(const BAutolock&) = delete;

private:
	BLocker* locker;
	BLooper* looper;
	bool locked;
};

#endif // CHIRPA_APP_AUTOLOCK_H

#ifndef CHIRPA_STORE_STORELOCK_H
#define CHIRPA_STORE_STORELOCK_H

#include <Locker.h>

// Holds the store's lock for a scope; a record made outside any store has no
// lock and needs none.
class StoreLock {
public:
	explicit StoreLock(BLocker* lock)
	    : lock(lock)
	{
		if (lock != NULL)
			lock->Lock();
	}
	~StoreLock()
	{
		if (lock != NULL)
			lock->Unlock();
	}

	StoreLock(const StoreLock&) = delete;
	StoreLock& operator=(const StoreLock&) = delete;

private:
	BLocker* lock; // not owned
};

#endif // CHIRPA_STORE_STORELOCK_H

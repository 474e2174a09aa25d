#ifndef CHIRPA_SUPPORT_LOCKER_H
#define CHIRPA_SUPPORT_LOCKER_H

#include <memory>

#include <SupportDefs.h>

// A recursive lock: the owning thread may lock it again, and must unlock it
// as often.
class BLocker {
public:
	BLocker();
	BLocker(const char* name);
	~BLocker();

	bool Lock();
	status_t LockWithTimeout(bigtime_t timeout);
	void Unlock();
	bool IsLocked() const; // true when the calling thread holds it
	int32 CountLocks() const;

private:
	struct Data;
	std::unique_ptr<Data> data;
};

namespace BPrivate {

// One pause of a thread that looks again, awake, at a word another thread is
// about to change: the core is not raced for while it waits.
void CpuRelax();

} // namespace BPrivate

#endif // CHIRPA_SUPPORT_LOCKER_H

#ifndef CHIRPA_SESSION_OBSERVABLE_H
#define CHIRPA_SESSION_OBSERVABLE_H

#include <atomic>
#include <memory>
#include <vector>

#include <Locker.h>
#include <Messenger.h>

class BLooper;
class BMessage;

// The publish/subscribe channel from sessions and the store to the windows.
// Subscribers are kept as messengers, so an event for a looper that has quit
// is dropped instead of reaching freed memory.
class Observable {
public:
	Observable();
	virtual ~Observable();

	// A looper subscribed twice receives every event twice. Virtual: a
	// session that holds events until its first subscriber hands them over
	// however it is reached.
	virtual void Subscribe(BLooper* looper);
	// Removes the first subscription of looper; nothing when there is none.
	void Unsubscribe(BLooper* looper);
	// Posts a copy of msg to every subscriber; the caller keeps msg. A
	// subscriber whose looper has quit is dropped.
	void NotifyObservers(BMessage* msg);
	// The same for a message nobody keeps: the last subscriber takes it
	// without a copy.
	void NotifyObservers(std::unique_ptr<BMessage> msg);
	// Whether anyone is subscribed, without taking the lock.
	bool HasSubscribers() const;

	Observable(const Observable&) = delete;
	Observable& operator=(const Observable&) = delete;

private:
	typedef std::vector<BMessenger> Subscribers;

	// Called with loopersLock held.
	void _Replace(const std::shared_ptr<const Subscribers>& changed);
	std::shared_ptr<const Subscribers> _Current();
	// Drops the loopers that refused a post as gone.
	void _Drop(const Subscribers& gone);

	BLocker loopersLock; // guards loopers; never held while posting
	// Never changed once made, so an event takes it without a copy: a
	// change makes a new list.
	std::shared_ptr<const Subscribers> loopers;
	std::atomic<size_t> count; // loopers->size(), written with loopersLock held
};

#endif // CHIRPA_SESSION_OBSERVABLE_H

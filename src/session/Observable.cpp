/*
 * Keeps the subscriber list as an immutable snapshot and posts messages to it. A change copies the
 * list under the lock and swaps the copy in through _Replace. A notification holds the lock only
 * to take the current list, then posts without it, so a looper unsubscribed meanwhile may still
 * get that message. Loopers that refused are removed afterwards through _Drop.
 */
#include <algorithm>

#include <Autolock.h>
#include <Looper.h>
#include <Message.h>

#include "Observable.h"


Observable::Observable()
    : loopersLock("observable subscribers")
    , loopers(std::make_shared<const Subscribers>())
    , count(0)
{
}


Observable::~Observable() = default;


void
Observable::Subscribe(BLooper* looper)
{
	if (looper == NULL)
		return;
	BMessenger messenger(looper, looper);
	BAutolock lock(loopersLock);
	auto changed = std::make_shared<Subscribers>(*loopers);
	changed->push_back(messenger);
	_Replace(changed);
}


void
Observable::Unsubscribe(BLooper* looper)
{
	if (looper == NULL)
		return;
	BMessenger messenger(looper, looper);
	BAutolock lock(loopersLock);
	auto found = std::find(loopers->begin(), loopers->end(), messenger);
	if (found == loopers->end())
		return;
	auto changed = std::make_shared<Subscribers>(*loopers);
	// found points into the old list, so its offset is applied to the copy: from A, B, A,
	// unsubscribing A erases offset 0 and leaves B, A.
	changed->erase(changed->begin() + (found - loopers->begin()));
	_Replace(changed);
}


void
Observable::NotifyObservers(BMessage* msg)
{
	std::shared_ptr<const Subscribers> subscribers = _Current();
	// A looper that has quit refuses the post, and for good (tokens are not
	// reused): it is dropped, and the others still get it.
	Subscribers gone;
	for (const BMessenger& messenger : *subscribers) {
		if (messenger.SendMessage(msg) == B_BAD_HANDLER)
			gone.push_back(messenger);
	}
	_Drop(gone);
}


void
Observable::NotifyObservers(std::unique_ptr<BMessage> msg)
{
	std::shared_ptr<const Subscribers> subscribers = _Current();
	Subscribers gone;
	size_t count = subscribers->size();
	// With three subscribers, 0 and 1 are sent msg and 2 takes it over; with none, msg is freed on
	// return.
	for (size_t i = 0; i < count; i++) {
		const BMessenger& messenger = (*subscribers)[i];
		status_t status = i + 1 < count ? messenger.SendMessage(msg.get())
		                                : BPrivate::PostToLooper(messenger.Token(), std::move(msg));
		if (status == B_BAD_HANDLER)
			gone.push_back(messenger);
	}
	_Drop(gone);
}


// The list as it stands: a change meanwhile makes a new one.
std::shared_ptr<const Observable::Subscribers>
Observable::_Current()
{
	BAutolock lock(loopersLock);
	return loopers;
}


void
Observable::_Drop(const Subscribers& gone)
{
	if (gone.empty())
		return;
	BAutolock lock(loopersLock);
	auto changed = std::make_shared<Subscribers>(*loopers);
	// Searches the present list, which may have changed since the posts; a looper subscribed twice
	// is in gone twice and loses both entries.
	for (const BMessenger& messenger : gone) {
		auto found = std::find(changed->begin(), changed->end(), messenger);
		if (found != changed->end())
			changed->erase(found);
	}
	_Replace(changed);
}


bool
Observable::HasSubscribers() const
{
	return count > 0;
}


void
Observable::_Replace(const std::shared_ptr<const Subscribers>& changed)
{
	loopers = changed;
	count = changed->size();
}

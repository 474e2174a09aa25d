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
	changed->erase(changed->begin() + (found - loopers->begin()));
	_Replace(changed);
}


void
Observable::NotifyObservers(BMessage* msg)
{
	// The list as it stands: a change meanwhile makes a new one.
	std::shared_ptr<const Subscribers> subscribers;
	{
		BAutolock lock(loopersLock);
		subscribers = loopers;
	}
	// A looper that has quit refuses the post, and for good (tokens are not
	// reused): it is dropped, and the others still get it.
	Subscribers gone;
	for (const BMessenger& messenger : *subscribers) {
		if (messenger.SendMessage(msg) == B_BAD_HANDLER)
			gone.push_back(messenger);
	}
	if (gone.empty())
		return;
	BAutolock lock(loopersLock);
	auto changed = std::make_shared<Subscribers>(*loopers);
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

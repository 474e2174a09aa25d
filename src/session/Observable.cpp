#include <algorithm>

#include <Autolock.h>
#include <Looper.h>
#include <Message.h>

#include "Observable.h"


Observable::Observable()
    : loopersLock("observable subscribers")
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
	loopers.push_back(messenger);
	count = loopers.size();
}


void
Observable::Unsubscribe(BLooper* looper)
{
	if (looper == NULL)
		return;
	BMessenger messenger(looper, looper);
	BAutolock lock(loopersLock);
	for (auto it = loopers.begin(); it != loopers.end(); ++it) {
		if (*it == messenger) {
			loopers.erase(it);
			count = loopers.size();
			return;
		}
	}
}


void
Observable::NotifyObservers(BMessage* msg)
{
	std::vector<BMessenger> subscribers;
	{
		BAutolock lock(loopersLock);
		subscribers = loopers;
	}
	// A looper that has quit refuses the post, and for good (tokens are not
	// reused): it is dropped, and the others still get it.
	std::vector<BMessenger> gone;
	for (const BMessenger& messenger : subscribers) {
		if (messenger.SendMessage(msg) == B_BAD_HANDLER)
			gone.push_back(messenger);
	}
	if (gone.empty())
		return;
	BAutolock lock(loopersLock);
	for (const BMessenger& messenger : gone) {
		auto found = std::find(loopers.begin(), loopers.end(), messenger);
		if (found != loopers.end())
			loopers.erase(found);
	}
	count = loopers.size();
}


bool
Observable::HasSubscribers() const
{
	return count > 0;
}

#include <Autolock.h>
#include <Looper.h>
#include <Message.h>

#include "Observable.h"


Observable::Observable()
    : loopersLock("observable subscribers")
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
	// A looper that has quit refuses the post; the others still get it.
	for (const BMessenger& messenger : subscribers)
		messenger.SendMessage(msg);
}

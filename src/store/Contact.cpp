#include <algorithm>

#include "Contact.h"
#include "Group.h"
#include "StoreLock.h"


Contact::Contact(BString acc, BString nick, BString stat, BLocker* lock)
    : account(std::move(acc))
    , nickname(nick)
    , status(std::move(stat))
    , name(std::move(nick))
    , online(status != "FLN")
    , lock(lock)
{
}


Contact::~Contact()
{
	StoreLock hold(lock);
	std::vector<Group*> listing;
	listing.swap(groups);
	std::sort(listing.begin(), listing.end());
	listing.erase(std::unique(listing.begin(), listing.end()), listing.end());
	for (Group* group : listing)
		group->Forget(this);
}


BString
Contact::GetAccount() const
{
	// The account never changes, but copying a string is not atomic either.
	StoreLock hold(lock);
	return account;
}


BString
Contact::GetNickname() const
{
	StoreLock hold(lock);
	return nickname;
}


BString
Contact::GetStatus() const
{
	StoreLock hold(lock);
	return status;
}


BString
Contact::GetName() const
{
	StoreLock hold(lock);
	return name;
}


void
Contact::SetStatus(BString stat)
{
	StoreLock hold(lock);
	status = stat;
	bool now = stat != "FLN";
	if (online.exchange(now) != now) {
		for (Group* group : groups)
			group->onlineEntries += now ? 1 : -1;
	}
}


void
Contact::SetNickname(BString nick)
{
	StoreLock hold(lock);
	nickname = nick;
}


void
Contact::SetName(BString n)
{
	StoreLock hold(lock);
	name = n;
}


bool
Contact::Online() const
{
	return online;
}

#include "Contact.h"
#include "StoreLock.h"


Contact::Contact(BString acc, BString nick, BString stat, BLocker* lock)
    : account(acc)
    , nickname(nick)
    , status(stat)
    , name(nick)
    , online(stat != "FLN")
    , lock(lock)
{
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
	online = stat != "FLN";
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

#include "Contact.h"
#include "Group.h"
#include "StoreLock.h"


Group::Group(BString groupname, int groupindex, BLocker* lock)
    : index(groupindex)
    , name(groupname)
    , contacts(20)
    , lock(lock)
{
}


void
Group::AddContact(Contact* contact)
{
	StoreLock hold(lock);
	contacts.AddItem(contact);
	entries[contact]++;
}


void
Group::RemoveContact(Contact* contact)
{
	StoreLock hold(lock);
	auto found = entries.find(contact);
	if (found == entries.end())
		return;
	contacts.RemoveItem(contact);
	if (--found->second == 0)
		entries.erase(found);
}


bool
Group::HasContact(Contact* contact) const
{
	StoreLock hold(lock);
	return entries.count(contact) != 0;
}


int
Group::GetSize() const
{
	StoreLock hold(lock);
	return contacts.CountItems();
}


int
Group::GetNbOnline() const
{
	StoreLock hold(lock);
	int online = 0;
	for (int32 i = 0; i < contacts.CountItems(); i++) {
		if (static_cast<Contact*>(contacts.ItemAt(i))->Online())
			online++;
	}
	return online;
}


int
Group::GetIndex() const
{
	return index;
}


BString
Group::GetName() const
{
	StoreLock hold(lock);
	return name;
}


void
Group::SetName(BString groupname)
{
	StoreLock hold(lock);
	name = groupname;
}


BList
Group::GetContacts() const
{
	StoreLock hold(lock);
	return contacts;
}

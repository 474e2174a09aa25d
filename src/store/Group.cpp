#include <algorithm>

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


Group::~Group()
{
	StoreLock hold(lock);
	for (const auto& [contact, count] : entries) {
		std::vector<Group*>& listing = const_cast<Contact*>(contact)->groups;
		listing.erase(std::remove(listing.begin(), listing.end(), this), listing.end());
	}
}


void
Group::AddContact(Contact* contact)
{
	StoreLock hold(lock);
	contacts.AddItem(contact);
	entries[contact]++;
	contact->groups.push_back(this);
	if (contact->Online())
		onlineEntries++;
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
	std::vector<Group*>& listing = contact->groups;
	auto mine = std::find(listing.begin(), listing.end(), this);
	if (mine != listing.end())
		listing.erase(mine);
	if (contact->Online())
		onlineEntries--;
}


void
Group::Forget(Contact* contact)
{
	StoreLock hold(lock);
	auto found = entries.find(contact);
	if (found == entries.end())
		return;
	if (contact->Online())
		onlineEntries -= found->second;
	entries.erase(found);
	while (contacts.RemoveItem(contact)) { }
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
	return onlineEntries;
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

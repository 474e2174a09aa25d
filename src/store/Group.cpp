/*
 * Keeps a group's list of contacts, the matching entries on the contacts themselves and the count
 * of online entries in agreement. Adding and removing change both sides under the lock, and
 * membership is looked up from the contact's side, so its cost follows the contact's number of
 * groups. Either object may go first and takes its traces off the other.
 */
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
	// A contact listed twice is visited twice; the second visit finds nothing.
	for (int32 i = 0; i < contacts.CountItems(); i++) {
		std::vector<Contact::Membership>& listing
		        = static_cast<Contact*>(contacts.ItemAt(i))->groups;
		listing.erase(
		        std::remove_if(listing.begin(), listing.end(),
		                [this](const Contact::Membership& entry) { return entry.group == this; }),
		        listing.end());
	}
}


void
Group::AddContact(Contact* contact)
{
	StoreLock hold(lock);
	contacts.AddItem(contact);
	// Starts unseen at 0: during a synchronisation the store must mark the entry afterwards, or
	// the sweep drops it.
	contact->groups.push_back({ this, 0 });
	if (contact->Online())
		onlineEntries++;
}


void
Group::RemoveContact(Contact* contact)
{
	StoreLock hold(lock);
	std::vector<Contact::Membership>& listing = contact->groups;
	auto mine = std::find_if(listing.begin(), listing.end(),
	        [this](const Contact::Membership& entry) { return entry.group == this; });
	if (mine == listing.end())
		return;
	// One entry leaves each side, so a contact added twice is still listed once after this.
	listing.erase(mine);
	contacts.RemoveItem(contact);
	if (contact->Online())
		onlineEntries--;
}


void
Group::Forget(Contact* contact, int32 count)
{
	StoreLock hold(lock);
	// The contact's destructor has already cleared its own entries, so count alone tells how many
	// online entries to take back.
	if (contact->Online())
		onlineEntries -= count;
	while (contacts.RemoveItem(contact)) { }
}


bool
Group::ListsLocked(const Contact* contact) const
{
	return std::any_of(contact->groups.begin(), contact->groups.end(),
	        [this](const Contact::Membership& entry) { return entry.group == this; });
}


bool
Group::HasContact(Contact* contact) const
{
	StoreLock hold(lock);
	return ListsLocked(contact);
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

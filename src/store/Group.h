#ifndef CHIRPA_STORE_GROUP_H
#define CHIRPA_STORE_GROUP_H

#include <unordered_map>

#include <List.h>
#include <Locker.h>
#include <String.h>

class Contact;

// One of the user's contact groups. It lists contacts it does not own.
class Group {
public:
	Group(BString groupname, int groupindex, BLocker* lock = NULL);

	// Appends contact, even when it is listed already.
	void AddContact(Contact* contact);
	// Removes the first entry of contact, if any.
	void RemoveContact(Contact* contact);
	bool HasContact(Contact* contact) const;

	int GetSize() const;
	int GetNbOnline() const;
	int GetIndex() const;
	BString GetName() const;
	void SetName(BString groupname);
	// A snapshot: later changes to the group do not show in it.
	BList GetContacts() const;

private:
	int index;
	BString name;
	BList contacts; // of Contact*, not owned; the store owns them
	// How often each contact stands in contacts: membership without a walk
	// (a list view asks it for every row of a big list).
	std::unordered_map<const Contact*, int32> entries;
	BLocker* lock; // not owned; the store's lock, or NULL outside a store
};

#endif // CHIRPA_STORE_GROUP_H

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
	// Its contacts forget it.
	~Group();
	Group(const Group&) = delete;
	Group& operator=(const Group&) = delete;

	// Appends contact, even when it is listed already.
	void AddContact(Contact* contact);
	// Removes the first entry of contact, if any.
	void RemoveContact(Contact* contact);
	bool HasContact(Contact* contact) const;

	int GetSize() const;
	// Entries whose contact is online, kept up to date by the contacts: a
	// heading shows it at every redraw.
	int GetNbOnline() const;
	int GetIndex() const;
	BString GetName() const;
	void SetName(BString groupname);
	// A snapshot: later changes to the group do not show in it.
	BList GetContacts() const;

private:
	friend class Contact;
	// Drops every entry of a contact that is going away.
	void Forget(Contact* contact);

	int index;
	BString name;
	BList contacts; // of Contact*, not owned; the store owns them
	// How often each contact stands in contacts: membership without a walk
	// (a list view asks it for every row of a big list).
	std::unordered_map<const Contact*, int32> entries;
	int onlineEntries = 0; // guarded by the store's lock
	BLocker* lock; // not owned; the store's lock, or NULL outside a store
};

#endif // CHIRPA_STORE_GROUP_H

#ifndef CHIRPA_STORE_GROUP_H
#define CHIRPA_STORE_GROUP_H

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
	friend class MsnMainSessionData;
	// Drops the entries of a contact that is going away; it stood here count
	// times.
	void Forget(Contact* contact, int32 count);
	// Whether contact stands in it, without the lock (the caller holds it).
	bool ListsLocked(const Contact* contact) const;

	int index;
	BString name;
	BList contacts; // of Contact*, not owned; the store owns them
	int onlineEntries = 0; // guarded by the store's lock
	// Its place among the store's groups while a synchronisation sweeps, -1
	// otherwise (guarded by the store's lock).
	int32 sweepPosition = -1;
	BLocker* lock; // not owned; the store's lock, or NULL outside a store
};

#endif // CHIRPA_STORE_GROUP_H

#ifndef CHIRPA_STORE_CONTACT_H
#define CHIRPA_STORE_CONTACT_H

#include <atomic>
#include <vector>

#include <Locker.h>
#include <String.h>
#include <SupportDefs.h>

class Group;

// One person known to the service. Contacts of the store are changed under
// its lock; each also guards its changing texts with a lock of its own, held
// only for a copy, so a window reading them never sees a half-written field
// and never waits for the store's lock (which the receive thread holds for a
// whole line).
class Contact {
public:
	Contact(BString acc, BString nick, BString stat, BLocker* lock = NULL);
	// Leaves every group that still lists it.
	~Contact();
	Contact(const Contact&) = delete;
	Contact& operator=(const Contact&) = delete;

	BString GetAccount() const;
	BString GetNickname() const;
	BString GetStatus() const;
	BString GetName() const;
	// Nickname and status as they stood together.
	void GetPresence(BString* nick, BString* stat) const;

	void SetStatus(BString stat);
	// Leaves the name alone.
	void SetNickname(BString nick);
	void SetName(BString n);

	// Every status but "FLN" counts as online, "HDN" included.
	bool Online() const;

private:
	// Guards nickname, status and name: a leaf, held for one copy, under the
	// store's lock or none.
	class FieldsLock;
	mutable std::atomic<bool> fieldsBusy { false };
	const BString account; // never changes, so read without a lock
	BString nickname;
	BString status;
	BString name;
	// status != "FLN", kept beside it: a heading counts its members online
	// at every redraw, thousands of them, without taking the lock each time.
	std::atomic<bool> online;
	friend class Group;
	friend class MsnMainSessionData;
	// One entry of a group listing it. seen: the store's synchronisation that
	// last named it, 0 for none.
	struct Membership {
		Group* group; // not owned
		uint32 seen;
	};
	// The groups listing it, once per entry: a change between offline and
	// online moves their counts (guarded by the store's lock).
	std::vector<Membership> groups;
	BLocker* lock; // not owned; the store's lock, or NULL outside a store

	// The store's own records of it, kept here so that a contact costs no
	// table entries of its own (guarded by the store's lock).
	int lists = 0; // bits of the store's lists that hold it
	Group* firstGroup = NULL; // not owned; its first group, on the forward list
	uint32 seenSync = 0; // the synchronisation seenLists belongs to
	int seenLists = 0; // the lists that synchronisation named it on
};

#endif // CHIRPA_STORE_CONTACT_H

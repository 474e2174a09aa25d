#ifndef CHIRPA_STORE_MSNMAINSESSIONDATA_H
#define CHIRPA_STORE_MSNMAINSESSIONDATA_H

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <List.h>
#include <Locker.h>
#include <Message.h>
#include <String.h>

#include "Observable.h"

class Contact;
class Group;

// The contact list: groups, the forward, allow, block and reverse lists, and
// the user's own account data. The receive thread writes it, windows read it;
// one lock guards it and every Contact and Group it owns. Events go out after
// the lock is released, in the order of the changes.
class MsnMainSessionData : public Observable {
public:
	// Bits of the lists argument, as in the server's LST line.
	enum {
		kForwardList = 1,
		kAllowList = 2,
		kBlockList = 4,
		kReverseList = 8,
	};

	MsnMainSessionData();
	virtual ~MsnMainSessionData();

	// Events made under the lock, raised in order once it is released.
	typedef std::vector<std::unique_ptr<BMessage>> Events;

	BString GetAccount() const;
	void SetAccount(BString acc);
	BString GetNickname() const;
	void SetNickname(BString nick);
	BString GetStatus() const;
	void SetStatus(BString stat);
	bool GetPolicy() const;
	void SetPolicy(bool pol);
	bool GetPrivacy() const;
	void SetPrivacy(bool prv);

	void AddGroup(BString groupname, int groupindex);
	void RenameGroup(int groupindex, BString groupname);
	// Takes the group and its memberships off the list; the Group object
	// lives on with the store, since rows may still point at it.
	void RemoveGroup(int groupindex);
	// A forward-list contact joins (or leaves) one more of its groups.
	void AddToGroup(const BString& acc, int groupindex);
	void RemoveFromGroup(BString acc, int groupindex);
	void AddContact(const BString& acc, const BString& nick, int lists, int groupindex);
	// One contact line of the synchronisation, under one hold of the lock: as
	// AddContact(acc, nick, lists, groups[0]) (group 0 when count is 0), then
	// AddToGroup(acc, groups[i]) for every group listed, then
	// ListLineHandled(). The events are those of the three in that order.
	void ListContact(
	        const BString& acc, const BString& nick, int lists, const int32* groups, int32 count);
	void RemoveContact(BString acc, int lists);
	void ChangeContact(const BString& acc, const BString& nick, const BString& stat);
	void OfflineContact(const BString& acc);
	// Every forward-list contact shown offline, one kContactChanged each: with
	// the connection gone, nobody's presence is known until the next sign-in.
	void OfflineAll();

	// The synchronisation: the server announces how many group and contact
	// lines follow; once that many have been handled (at once when none),
	// kListSynchronised goes out. The lines list everything the server holds:
	// when they are in, groups, memberships and list entries they did not
	// name are taken off (removed while the client was away), each with its
	// event, before kListSynchronised. Unless complete is false: a reply
	// whose counts could not be read lists nothing for certain.
	void ExpectListLines(int64 lines, bool complete = true);
	// taken is false for a line that had to be refused: the list is then not
	// known whole, and nothing is taken off.
	void ListLineHandled(bool taken = true);

	// Snapshots of Group* and Contact*; the objects in them are live.
	BList GetGroups() const;
	BList GetForwardList() const;

	// Forward list only, case-sensitive.
	Contact* FindContact(const BString& acc) const;
	Group* FindGroupByName(BString name) const;
	Group* FindGroupByIndex(int index) const;
	Group* FindGroupByMember(Contact* contact) const;
	// Every group that lists contact, in the order of the groups; a
	// snapshot of Group*.
	BList GroupsOf(Contact* contact) const;
	bool Allowed(const BString& acc) const;
	bool Blocked(const BString& acc) const;

private:
	struct ListStep {
		int bit;
		BList* list;
		uint32 removed;
	};

	// The four lists in the order every operation walks them: allow, block,
	// reverse, forward.
	void GetListSteps(ListStep steps[4]);

	// The contact of that account standing on one of the lists in bits, found
	// through byAccount. Called with storeLock held.
	Contact* FindListed(const BString& acc, int bits) const;
	Contact* FindOnAnyList(const BString& acc) const;
	// Whether one more account may be listed; logs a refusal.
	bool RoomForAnotherLocked(const BString& acc) const;
	// Records that contact joined (or left) the list of bit.
	void MarkListed(Contact* contact, int bit, bool listed);
	Group* FindGroupByIndexLocked(int index) const;
	// Made with the store's lock and kept until the store goes.
	Contact* NewContactLocked(const BString& acc, const BString& nick, const BString& stat);
	Contact* ContactAt(size_t i) const;
	void AddContactLocked(
	        const BString& acc, const BString& nick, int lists, int groupindex, Events& events);
	void AddToGroupLocked(const BString& acc, int groupindex, Events& events);
	// True when the line completed the synchronisation: its sweep's events
	// are in events, and kGroupRemoved (groupsRemoved times) and
	// kListSynchronised are to follow them.
	bool ListLineHandledLocked(bool taken, Events& events, int* groupsRemoved);
	void RaiseSynchronised(Events& events, int groupsRemoved);
	Group* FindGroupByMemberLocked(Contact* contact) const;
	// Points the contact's firstGroup at the first group that lists it, if any.
	void RefileLocked(Contact* contact);
	// Takes contact off the lists in bits, with one event per list.
	void RemoveListedLocked(Contact* contact, int bits, Events& events);
	void RemoveGroupLocked(Group* group);
	// While a synchronisation runs: what its lines named.
	bool SynchronisingLocked() const;
	void SeenListsLocked(Contact* contact, int bits);
	void SeenMemberLocked(Contact* contact, Group* group);
	// The synchronisation is complete: everything its lines did not name goes.
	void SweepLocked(Events& events, int* groupsRemoved);

	void Raise(uint32 code);
	void Raise(Events& events);

	mutable BLocker storeLock; // guards everything below and the owned records
	bool policy;
	bool privacy;
	BList groups; // of Group*, owned
	BList removedGroups; // of Group*, owned: taken off groups, freed with the store
	BList fl; // of Contact*
	BList al;
	BList bl;
	BList rl;
	BString account;
	BString nickname;
	BString status;
	// Every contact made, owned, in blocks: a long list costs a few large
	// allocations instead of one per contact, and is freed in as few.
	struct ContactBlock;
	std::vector<std::unique_ptr<ContactBlock>> contactBlocks;
	size_t contactCount;
	int64 listLinesExpected; // -1: no synchronisation running
	int64 listLinesHandled;
	bool listComplete; // the running synchronisation names everything
	// Numbers the synchronisations; what the running one named is marked
	// with its number on the contacts and memberships themselves.
	uint32 syncGeneration;
	std::unordered_set<const Group*> seenGroups;

	// Lookups by account in constant time, so a long list does not cost the
	// square of its length. A contact is made only when no list holds its
	// account, so each account stands on the lists as one contact at most;
	// the key is a view of that contact's own account, which never changes.
	std::unordered_map<std::string_view, Contact*> byAccount;
	std::unordered_map<int, Group*> groupByIndex; // the groups, by their numbers
};

#endif // CHIRPA_STORE_MSNMAINSESSIONDATA_H

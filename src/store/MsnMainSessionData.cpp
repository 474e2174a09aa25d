/*
 * Holds the signed-in user's contact list and applies the server's changes to it. Public methods
 * take the store's lock, change the records through the Locked helpers, collect events and raise
 * them after the lock is released. Contacts live in blocks until the store goes, and an index by
 * account finds those that stand on at least one list. A synchronisation starts with
 * ExpectListLines, marks what its lines name with the current generation number, and on the last
 * line sweeps off what was left unmarked, provided the reply was complete.
 */
#include <algorithm>
#include <new>

#include <Autolock.h>

#include "Contact.h"
#include "EventCodes.h"
#include "Group.h"
#include "MsnMainSessionData.h"
#include "MsnSession.h"

namespace {

// All four bits, 1 + 2 + 4 + 8 = 15; a contact that has left every list has 0 and never matches.
const int kAnyList = MsnMainSessionData::kForwardList | MsnMainSessionData::kAllowList
        | MsnMainSessionData::kBlockList | MsnMainSessionData::kReverseList;


// The account as the index looks it up, without a copy; it lives as long as
// acc.
std::string_view
Key(const BString& acc)
{
	return std::string_view(acc.String(), acc.Length());
}

const size_t kContactsPerBlock = 256;


// On the heap, so the last subscriber's post takes it without a copy.
void
AddContactEvent(MsnMainSessionData::Events& events, uint32 code, Contact* contact)
{
	events.push_back(std::make_unique<BMessage>(code));
	// The bare pointer stays good after the contact leaves the lists, since its object is
	// destroyed only with the store.
	events.back()->AddPointer("Contact", contact);
}


// One event for every list a line put the contact on: a sign-in lists most
// contacts on three.
void
AddListedEvent(MsnMainSessionData::Events& events, Contact* contact, int lists)
{
	AddContactEvent(events, kContactListed, contact);
	// For a contact put on the forward, allow and reverse lists at once, lists is 1 + 2 + 8 = 11.
	events.back()->AddInt32("lists", lists);
}

} // namespace


// The generation starts at 0 and is raised before the first synchronisation marks anything, so the
// 0 on a new membership means that no line has named it.
MsnMainSessionData::MsnMainSessionData()
    : storeLock("contact list store")
    , policy(false)
    , privacy(false)
    , contactCount(0)
    , listLinesExpected(-1)
    , listLinesHandled(0)
    , listComplete(false)
    , syncGeneration(0)
{
}


struct MsnMainSessionData::ContactBlock {
	// Raw bytes, so a new block constructs no contacts; contactCount tells how many slots, from
	// the first on, hold a live one. Blocks are never moved, which keeps the pointers to contacts
	// valid while the vector grows.
	alignas(Contact) unsigned char bytes[kContactsPerBlock * sizeof(Contact)];

	Contact* At(size_t i) { return reinterpret_cast<Contact*>(bytes) + i; }
};


MsnMainSessionData::~MsnMainSessionData()
{
	// Groups and contacts go together: the memberships between them are
	// dropped wholesale instead of entry by entry. A group of someone else
	// (a list view's own headings) still hears of each contact that goes.
	BList owned(groups);
	owned.AddList(&removedGroups);
	// Marks the store's own groups; a group of someone else keeps its -1 and so stays in the
	// contact's memberships below.
	for (int32 i = 0; i < owned.CountItems(); i++)
		static_cast<Group*>(owned.ItemAt(i))->sweepPosition = 0;
	// One walk over the contacts, each touched once: a long list does not
	// fit in the caches.
	for (size_t i = 0; i < contactCount; i++) {
		Contact* contact = ContactAt(i);
		std::vector<Contact::Membership>& listing = contact->groups;
		listing.erase(std::remove_if(listing.begin(), listing.end(),
		                      [](const Contact::Membership& entry) {
			                      return entry.group->sweepPosition >= 0;
		                      }),
		        listing.end());
		// Called by hand because the blocks hold only bytes. The destructor finds just the
		// memberships left above and has those groups forget the contact.
		contact->~Contact();
	}
	for (int32 i = 0; i < owned.CountItems(); i++) {
		Group* group = static_cast<Group*>(owned.ItemAt(i));
		// The contacts are already destroyed here, and the group's destructor would otherwise
		// follow its pointers to them.
		group->contacts.MakeEmpty();
		delete group;
	}
}


// Contact 600 is in block 600 / 256 = 2, at slot 600 % 256 = 88.
Contact*
MsnMainSessionData::ContactAt(size_t i) const
{
	return contactBlocks[i / kContactsPerBlock]->At(i % kContactsPerBlock);
}


Contact*
MsnMainSessionData::NewContactLocked(const BString& acc, const BString& nick, const BString& stat)
{
	// True at 0, 256, 512 and so on, when the blocks are full. The count goes up only after the
	// contact is built, so ContactAt(contactCount) is the free slot here.
	if (contactCount % kContactsPerBlock == 0)
		contactBlocks.push_back(std::unique_ptr<ContactBlock>(new ContactBlock));
	Contact* contact = new (ContactAt(contactCount)) Contact(acc, nick, stat, &storeLock);
	contactCount++;
	return contact;
}


BString
MsnMainSessionData::GetAccount() const
{
	BAutolock lock(storeLock);
	return account;
}


void
MsnMainSessionData::SetAccount(BString acc)
{
	{
		BAutolock lock(storeLock);
		account = acc;
	}
	// The event carries no value: an observer reads it back through the getter, and after two
	// quick changes may see the later one both times.
	Raise(kAccountChanged);
}


BString
MsnMainSessionData::GetNickname() const
{
	BAutolock lock(storeLock);
	return nickname;
}


void
MsnMainSessionData::SetNickname(BString nick)
{
	{
		BAutolock lock(storeLock);
		nickname = nick;
	}
	Raise(kNicknameChanged);
}


BString
MsnMainSessionData::GetStatus() const
{
	BAutolock lock(storeLock);
	return status;
}


void
MsnMainSessionData::SetStatus(BString stat)
{
	{
		BAutolock lock(storeLock);
		status = stat;
	}
	Raise(kStatusChanged);
}


bool
MsnMainSessionData::GetPolicy() const
{
	BAutolock lock(storeLock);
	return policy;
}


void
MsnMainSessionData::SetPolicy(bool pol)
{
	{
		BAutolock lock(storeLock);
		policy = pol;
	}
	Raise(kPolicyChanged);
}


bool
MsnMainSessionData::GetPrivacy() const
{
	BAutolock lock(storeLock);
	return privacy;
}


void
MsnMainSessionData::SetPrivacy(bool prv)
{
	{
		BAutolock lock(storeLock);
		privacy = prv;
	}
	Raise(kPrivacyChanged);
}


void
MsnMainSessionData::AddGroup(BString groupname, int groupindex)
{
	uint32 event = kGroupAdded;
	{
		BAutolock lock(storeLock);
		// A new sign-in lists the same groups again, by their numbers; one
		// renamed meanwhile (elsewhere) keeps its members under the new name.
		Group* known = FindGroupByIndexLocked(groupindex);
		if (known != NULL) {
			// Marked before the early return below: a group listed again under its old name raises
			// no event but must still survive the sweep.
			if (SynchronisingLocked())
				seenGroups.insert(known);
			if (known->GetName() == groupname)
				return;
			known->SetName(groupname);
			event = kGroupChanged;
		} else if (groups.CountItems() >= MsnSession::kMaxListLength) {
			MsnSession::LogRefused("a group past the most a list may hold", groupname);
			return;
		} else {
			known = new Group(groupname, groupindex, &storeLock);
			groups.AddItem(known);
			groupByIndex[groupindex] = known;
			if (SynchronisingLocked())
				seenGroups.insert(known);
		}
	}
	Raise(event);
}


void
MsnMainSessionData::RenameGroup(int groupindex, BString groupname)
{
	{
		BAutolock lock(storeLock);
		Group* group = FindGroupByIndexLocked(groupindex);
		if (group == NULL)
			return;
		group->SetName(groupname);
	}
	Raise(kGroupChanged);
}


void
MsnMainSessionData::RemoveGroup(int groupindex)
{
	{
		BAutolock lock(storeLock);
		Group* group = FindGroupByIndexLocked(groupindex);
		if (group == NULL)
			return;
		RemoveGroupLocked(group);
	}
	Raise(kGroupRemoved);
}


void
MsnMainSessionData::RemoveGroupLocked(Group* group)
{
	// The group has to be off groups before its members are refiled, or RefileLocked would find it
	// again: the members keep their entries for it, and only the walk over groups hides them.
	groups.RemoveItem(group);
	removedGroups.AddItem(group);
	groupByIndex.erase(group->GetIndex());
	BList members = group->GetContacts();
	for (int32 i = 0; i < members.CountItems(); i++)
		RefileLocked(static_cast<Contact*>(members.ItemAt(i)));
}


void
MsnMainSessionData::AddToGroup(const BString& acc, int groupindex)
{
	Events events;
	{
		BAutolock lock(storeLock);
		AddToGroupLocked(acc, groupindex, events);
	}
	Raise(events);
}


void
MsnMainSessionData::AddToGroupLocked(const BString& acc, int groupindex, Events& events)
{
	Contact* contact = FindListed(acc, kForwardList);
	Group* group = FindGroupByIndexLocked(groupindex);
	if (contact == NULL || group == NULL)
		return;
	// Tested first so that this path never lists a contact twice in a group and raises no event
	// when nothing changes.
	if (!group->ListsLocked(contact)) {
		group->AddContact(contact);
		RefileLocked(contact);
		AddContactEvent(events, kContactChanged, contact);
	}
	// Outside the test on purpose: an old membership named again needs the mark as much as the one
	// just made, or the sweep would end it.
	SeenMemberLocked(contact, group);
}


void
MsnMainSessionData::RemoveFromGroup(BString acc, int groupindex)
{
	Events events;
	{
		BAutolock lock(storeLock);
		Contact* contact = FindListed(acc, kForwardList);
		Group* group = FindGroupByIndexLocked(groupindex);
		if (contact == NULL || group == NULL || !group->ListsLocked(contact))
			return;
		group->RemoveContact(contact);
		// The group left may have been firstGroup, so the next one in the order of the groups
		// takes its place.
		RefileLocked(contact);
		AddContactEvent(events, kContactChanged, contact);
	}
	Raise(events);
}


void
MsnMainSessionData::AddContact(const BString& acc, const BString& nick, int lists, int groupindex)
{
	Events events;
	{
		BAutolock lock(storeLock);
		AddContactLocked(acc, nick, lists, groupindex, events);
	}
	Raise(events);
}


void
MsnMainSessionData::ListContact(
        const BString& acc, const BString& nick, int lists, const int32* groups, int32 count)
{
	Events events;
	int groupsRemoved = 0;
	bool synchronised;
	{
		BAutolock lock(storeLock);
		// groups is the parameter here, not the store's list. A contact new to the forward list
		// joins groups[0] in this call, one already on it does not.
		AddContactLocked(acc, nick, lists, count > 0 ? groups[0] : 0, events);
		// Starts at 0 again for the contact already on the forward list. With groups 3 and 5, a
		// new contact is found in 3 and only marked, then joins 5 with a kContactChanged.
		for (int32 i = 0; i < count; i++)
			AddToGroupLocked(acc, groups[i], events);
		// Counted last, under the same hold, so that the sweep a final line sets off already sees
		// what this line named.
		synchronised = ListLineHandledLocked(true, events, &groupsRemoved);
	}
	if (synchronised)
		RaiseSynchronised(events, groupsRemoved);
	else
		Raise(events);
}


void
MsnMainSessionData::AddContactLocked(
        const BString& acc, const BString& nick, int lists, int groupindex, Events& events)
{
	// One object per account: someone known from another list is reused.
	Contact* contact = FindOnAnyList(acc);
	if (contact != NULL && SynchronisingLocked()) {
		// Marks each list the line names, also those the contact is on already, which the loop
		// below skips.
		SeenListsLocked(contact, lists);
		// The name the server keeps for someone offline is only known from here.
		if ((lists & kForwardList) != 0 && (contact->lists & kForwardList) != 0) {
			SeenMemberLocked(contact, FindGroupByIndexLocked(groupindex));
			// Read without the contact's own lock: its writers hold the store's lock, as this
			// thread does now.
			if (contact->nickname != nick) {
				contact->SetNickname(nick);
				AddContactEvent(events, kContactChanged, contact);
			}
		}
	}
	int joined = 0;
	ListStep steps[4];
	GetListSteps(steps);
	// With lists 11 and a contact already on the allow list, allow is skipped, block is not asked
	// for, and reverse and forward are joined: joined becomes 8 + 1 = 9, raised as one event.
	for (const ListStep& step : steps) {
		if ((lists & step.bit) == 0 || (contact != NULL && (contact->lists & step.bit) != 0))
			continue;
		if (contact == NULL) {
			// The contact is made at the first list it joins, so a refusal comes before anything
			// was joined: the loop ends with joined 0 and no event.
			if (!RoomForAnotherLocked(acc))
				break;
			contact = NewContactLocked(acc, nick, "FLN");
		} else if (step.bit == kForwardList && contact->status != "FLN") {
			// Presence is only reported for the forward list, so whatever
			// status it kept from an earlier stay there is stale.
			contact->SetStatus("FLN");
		}
		step.list->AddItem(contact);
		MarkListed(contact, step.bit, true);
		// A contact made in this loop missed the marking above, so each list it joins is marked
		// here.
		SeenListsLocked(contact, step.bit);
		if (step.bit == kForwardList) {
			Group* group = FindGroupByIndexLocked(groupindex);
			if (group != NULL) {
				group->AddContact(contact);
				contact->firstGroup = group;
				// AddContact has just made the membership with seen 0; without this mark the sweep
				// would take the contact out of the group again.
				SeenMemberLocked(contact, group);
			}
		}
		joined |= step.bit;
	}
	if (joined != 0)
		AddListedEvent(events, contact, joined);
}


void
MsnMainSessionData::RemoveContact(BString acc, int lists)
{
	Events events;
	{
		BAutolock lock(storeLock);
		Contact* contact = FindOnAnyList(acc);
		if (contact == NULL)
			return;
		RemoveListedLocked(contact, lists, events);
	}
	Raise(events);
}


// Walks the lists in the fixed order and skips the bits the contact does not hold. With lists 3
// and bits 7 it leaves allow, then forward, with two events; block is passed over.
void
MsnMainSessionData::RemoveListedLocked(Contact* contact, int bits, Events& events)
{
	ListStep steps[4];
	GetListSteps(steps);
	for (const ListStep& step : steps) {
		if ((bits & step.bit) == 0 || (contact->lists & step.bit) == 0)
			continue;
		step.list->RemoveItem(contact);
		// Leaving the last list also drops the account from the index. The object remains, and the
		// same account listed later gets a new one.
		MarkListed(contact, step.bit, false);
		if (step.bit == kForwardList) {
			// Off the forward list, out of every group.
			for (int32 i = 0; i < groups.CountItems(); i++)
				static_cast<Group*>(groups.ItemAt(i))->RemoveContact(contact);
			contact->firstGroup = NULL;
		}
		AddContactEvent(events, step.removed, contact);
	}
}


void
MsnMainSessionData::ChangeContact(const BString& acc, const BString& nick, const BString& stat)
{
	Events events;
	{
		BAutolock lock(storeLock);
		Contact* contact = FindListed(acc, kForwardList);
		if (contact != NULL) {
			contact->SetStatus(stat);
			contact->SetNickname(nick);
			AddContactEvent(events, kContactChanged, contact);
		} else {
			// Presence for someone not on the forward list puts them there, in no group; an object
			// known from another list is reused.
			contact = FindOnAnyList(acc);
			if (contact == NULL) {
				if (!RoomForAnotherLocked(acc))
					return;
				contact = NewContactLocked(acc, nick, stat);
			} else {
				contact->SetStatus(stat);
				contact->SetNickname(nick);
			}
			fl.AddItem(contact);
			MarkListed(contact, kForwardList, true);
			// Counts as named by a running synchronisation, or its sweep would take the contact
			// off the forward list again.
			SeenListsLocked(contact, kForwardList);
			AddListedEvent(events, contact, kForwardList);
		}
	}
	Raise(events);
}


// What a server lists is bounded, so that it cannot fill memory: past the
// bound a new account is refused and logged.
bool
MsnMainSessionData::RoomForAnotherLocked(const BString& acc) const
{
	// Counts the accounts on at least one list, not the contacts ever made, so an account that
	// left them all makes room for another.
	if (byAccount.size() < static_cast<size_t>(MsnSession::kMaxListLength))
		return true;
	MsnSession::LogRefused("a contact past the most a list may hold", acc);
	return false;
}


void
MsnMainSessionData::OfflineAll()
{
	Events events;
	{
		BAutolock lock(storeLock);
		for (int32 i = 0; i < fl.CountItems(); i++) {
			Contact* contact = static_cast<Contact*>(fl.ItemAt(i));
			if (contact->GetStatus() == "FLN")
				continue;
			contact->SetStatus("FLN");
			AddContactEvent(events, kContactChanged, contact);
		}
	}
	Raise(events);
}


// Raises kContactChanged even when the contact was offline already, unlike OfflineAll, which
// passes over those.
void
MsnMainSessionData::OfflineContact(const BString& acc)
{
	Events events;
	{
		BAutolock lock(storeLock);
		Contact* contact = FindListed(acc, kForwardList);
		if (contact == NULL)
			return;
		contact->SetStatus("FLN");
		AddContactEvent(events, kContactChanged, contact);
	}
	Raise(events);
}


BList
MsnMainSessionData::GetGroups() const
{
	BAutolock lock(storeLock);
	return groups;
}


BList
MsnMainSessionData::GetForwardList() const
{
	BAutolock lock(storeLock);
	return fl;
}


Contact*
MsnMainSessionData::FindContact(const BString& acc) const
{
	BAutolock lock(storeLock);
	return FindListed(acc, kForwardList);
}


Group*
MsnMainSessionData::FindGroupByName(BString name) const
{
	BAutolock lock(storeLock);
	// Names need not be unique, as groups are told apart by their numbers; the first match in list
	// order is returned.
	for (int32 i = 0; i < groups.CountItems(); i++) {
		Group* group = static_cast<Group*>(groups.ItemAt(i));
		if (group->GetName() == name)
			return group;
	}
	return NULL;
}


Group*
MsnMainSessionData::FindGroupByIndex(int index) const
{
	BAutolock lock(storeLock);
	return FindGroupByIndexLocked(index);
}


BList
MsnMainSessionData::GroupsOf(Contact* contact) const
{
	BAutolock lock(storeLock);
	BList member;
	// Walks the store's groups rather than the contact's own entries: this gives the order and
	// leaves out removed groups, which the contact still has entries for.
	for (int32 i = 0; i < groups.CountItems(); i++) {
		Group* group = static_cast<Group*>(groups.ItemAt(i));
		if (group->ListsLocked(contact))
			member.AddItem(group);
	}
	return member;
}


Group*
MsnMainSessionData::FindGroupByMember(Contact* contact) const
{
	BAutolock lock(storeLock);
	return FindGroupByMemberLocked(contact);
}


bool
MsnMainSessionData::Allowed(const BString& acc) const
{
	BAutolock lock(storeLock);
	return FindListed(acc, kAllowList) != NULL;
}


bool
MsnMainSessionData::Blocked(const BString& acc) const
{
	BAutolock lock(storeLock);
	return FindListed(acc, kBlockList) != NULL;
}


void
MsnMainSessionData::GetListSteps(ListStep steps[4])
{
	steps[0] = { kAllowList, &al, kAllowListRemoved };
	steps[1] = { kBlockList, &bl, kBlockListRemoved };
	steps[2] = { kReverseList, &rl, kReverseListRemoved };
	steps[3] = { kForwardList, &fl, kForwardListRemoved };
}


Contact*
MsnMainSessionData::FindListed(const BString& acc, int bits) const
{
	auto found = byAccount.find(Key(acc));
	// One shared bit is enough. A contact on allow and reverse has lists 10, so asking for the
	// forward list gives 10 & 1 = 0 and NULL.
	if (found == byAccount.end() || (found->second->lists & bits) == 0)
		return NULL;
	return found->second;
}


Contact*
MsnMainSessionData::FindOnAnyList(const BString& acc) const
{
	return FindListed(acc, kAnyList);
}


void
MsnMainSessionData::MarkListed(Contact* contact, int bit, bool listed)
{
	if (listed) {
		// Tested before the bit is set, since 0 means the account is not indexed yet. The key must
		// view the contact's own account; a view of the caller's string could outlive it.
		if (contact->lists == 0)
			byAccount.emplace(Key(contact->account), contact);
		contact->lists |= bit;
		return;
	}
	// A contact on no list has no index entry of its own, and erasing by its account could drop
	// that of a newer object for the same account.
	if (contact->lists == 0)
		return;
	contact->lists &= ~bit;
	if (contact->lists == 0)
		byAccount.erase(Key(contact->account));
}


Group*
MsnMainSessionData::FindGroupByIndexLocked(int index) const
{
	auto found = groupByIndex.find(index);
	return found != groupByIndex.end() ? found->second : NULL;
}


// Has to follow a change of memberships or of groups, as FindGroupByMemberLocked returns the
// stored firstGroup without checking it.
void
MsnMainSessionData::RefileLocked(Contact* contact)
{
	contact->firstGroup = NULL;
	for (int32 i = 0; i < groups.CountItems(); i++) {
		Group* group = static_cast<Group*>(groups.ItemAt(i));
		if (group->ListsLocked(contact)) {
			contact->firstGroup = group;
			return;
		}
	}
}


Group*
MsnMainSessionData::FindGroupByMemberLocked(Contact* contact) const
{
	return contact->firstGroup;
}


void
MsnMainSessionData::ExpectListLines(int64 lines, bool complete)
{
	Events events;
	int groupsRemoved = 0;
	{
		BAutolock lock(storeLock);
		// Starting again replaces a synchronisation still under way: its count is dropped, and the
		// new generation makes its marks stale.
		listLinesHandled = 0;
		listLinesExpected = lines;
		listComplete = complete;
		// Whatever an earlier synchronisation marked no longer counts.
		syncGeneration++;
		seenGroups.clear();
		// Room for what the lines will name, made once: growing the index
		// line by line rehashes it again and again. The count is bounded.
		if (complete && lines > 0)
			byAccount.reserve(static_cast<size_t>(lines));
		if (lines > 0)
			return;
		// With no lines to come nothing has been named, so the sweep of a complete reply takes off
		// every group and list entry.
		if (complete)
			SweepLocked(events, &groupsRemoved);
		listLinesExpected = -1;
	}
	RaiseSynchronised(events, groupsRemoved);
}


void
MsnMainSessionData::ListLineHandled(bool taken)
{
	Events events;
	int groupsRemoved = 0;
	{
		BAutolock lock(storeLock);
		if (!ListLineHandledLocked(taken, events, &groupsRemoved))
			return;
	}
	RaiseSynchronised(events, groupsRemoved);
}


bool
MsnMainSessionData::ListLineHandledLocked(bool taken, Events& events, int* groupsRemoved)
{
	// One refused line is enough: the flag stays false until the next ExpectListLines, which also
	// stops further marking.
	if (!taken)
		listComplete = false;
	// With 3 lines expected, the first two return false and the third goes on, as 3 < 3 fails.
	// Outside a synchronisation the first test is true and the line is not counted.
	if (listLinesExpected < 0 || ++listLinesHandled < listLinesExpected)
		return false;
	if (listComplete)
		SweepLocked(events, groupsRemoved);
	listLinesExpected = -1;
	return true;
}


void
MsnMainSessionData::RaiseSynchronised(Events& events, int groupsRemoved)
{
	Raise(events);
	// kGroupRemoved carries no data, so a count is all that has to be kept from the sweep.
	for (int i = 0; i < groupsRemoved; i++)
		Raise(kGroupRemoved);
	Raise(kListSynchronised);
}


// False also for an incomplete reply: no sweep will follow, so its lines need no marks.
bool
MsnMainSessionData::SynchronisingLocked() const
{
	return listLinesExpected >= 0 && listComplete;
}


void
MsnMainSessionData::SeenListsLocked(Contact* contact, int bits)
{
	if (!SynchronisingLocked())
		return;
	// Marks are reset only when a new synchronisation first names the contact, which saves a walk
	// over all of them. If the last one left 3 and this one names 1, seenLists goes to 0 and then
	// 1, and the sweep finds 2 unnamed.
	if (contact->seenSync != syncGeneration) {
		contact->seenSync = syncGeneration;
		contact->seenLists = 0;
	}
	contact->seenLists |= bits;
}


void
MsnMainSessionData::SeenMemberLocked(Contact* contact, Group* group)
{
	if (group == NULL || !SynchronisingLocked())
		return;
	// Goes on after a match, since a contact may have several entries for one group and each needs
	// the mark.
	for (Contact::Membership& entry : contact->groups) {
		if (entry.group == group)
			entry.seen = syncGeneration;
	}
}


void
MsnMainSessionData::SweepLocked(Events& events, int* groupsRemoved)
{
	// Each contact's memberships the lines did not name leave in the order of
	// the groups; a contact listed twice in a group leaves it once, as one
	// removal.
	for (int32 g = 0; g < groups.CountItems(); g++)
		static_cast<Group*>(groups.ItemAt(g))->sweepPosition = g;
	std::vector<Group*> leaving;
	for (size_t i = 0; i < contactCount; i++) {
		Contact* contact = ContactAt(i);
		// On no list any more; the object only waits in its block for the store to go.
		if (contact->lists == 0)
			continue;
		// An older stamp means that no line named the contact, so it leaves all its lists. With
		// lists 11 and seen 9, gone is 2 and only the allow list is left.
		int seen = contact->seenSync == syncGeneration ? contact->seenLists : 0;
		int gone = contact->lists & ~seen;
		if (gone != 0)
			RemoveListedLocked(contact, gone, events);
		// Tested again because the removal above may have just taken the contact off the forward
		// list and out of its groups.
		if ((contact->lists & kForwardList) == 0)
			continue;
		leaving.clear();
		// Groups are only collected here: RemoveContact erases from the vector being walked. A
		// position below 0 means a removed group or someone else's, and both are left alone.
		for (const Contact::Membership& entry : contact->groups) {
			if (entry.seen != syncGeneration && entry.group->sweepPosition >= 0
			        && std::find(leaving.begin(), leaving.end(), entry.group) == leaving.end())
				leaving.push_back(entry.group);
		}
		if (leaving.empty())
			continue;
		std::sort(leaving.begin(), leaving.end(),
		        [](const Group* a, const Group* b) { return a->sweepPosition < b->sweepPosition; });
		for (Group* group : leaving)
			group->RemoveContact(contact);
		RefileLocked(contact);
		AddContactEvent(events, kContactChanged, contact);
	}
	// Reset before the groups below are removed: one that kept its position in removedGroups would
	// pass for a current group in a later sweep.
	for (int32 g = 0; g < groups.CountItems(); g++)
		static_cast<Group*>(groups.ItemAt(g))->sweepPosition = -1;
	// Backwards, because RemoveGroupLocked takes entry g out and moves the later ones down; going
	// forwards would skip the next group.
	for (int32 g = groups.CountItems() - 1; g >= 0; g--) {
		Group* group = static_cast<Group*>(groups.ItemAt(g));
		if (seenGroups.count(group) == 0) {
			RemoveGroupLocked(group);
			(*groupsRemoved)++;
		}
	}
	seenGroups.clear();
}


void
MsnMainSessionData::Raise(uint32 code)
{
	BMessage event(code);
	NotifyObservers(&event);
}


void
MsnMainSessionData::Raise(Events& events)
{
	// Each message is handed over with its ownership, which leaves null pointers behind, so the
	// vector is emptied afterwards. Call it with the store's lock released.
	for (std::unique_ptr<BMessage>& event : events)
		NotifyObservers(std::move(event));
	events.clear();
}

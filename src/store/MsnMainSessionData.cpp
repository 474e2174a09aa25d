#include <Autolock.h>

#include "Contact.h"
#include "EventCodes.h"
#include "Group.h"
#include "MsnMainSessionData.h"
#include "MsnSession.h"

namespace {

const int kAnyList = MsnMainSessionData::kForwardList | MsnMainSessionData::kAllowList
        | MsnMainSessionData::kBlockList | MsnMainSessionData::kReverseList;


// The account as the index looks it up, without a copy; it lives as long as
// acc.
std::string_view
Key(const BString& acc)
{
	return std::string_view(acc.String(), acc.Length());
}


// On the heap, so the last subscriber's post takes it without a copy.
void
AddContactEvent(MsnMainSessionData::Events& events, uint32 code, Contact* contact)
{
	events.push_back(std::make_unique<BMessage>(code));
	events.back()->AddPointer("Contact", contact);
}

} // namespace


MsnMainSessionData::MsnMainSessionData()
    : storeLock("contact list store")
    , policy(false)
    , privacy(false)
    , listLinesExpected(-1)
    , listLinesHandled(0)
    , listComplete(false)
{
}


MsnMainSessionData::~MsnMainSessionData()
{
	for (int32 i = 0; i < groups.CountItems(); i++)
		delete static_cast<Group*>(groups.ItemAt(i));
	for (int32 i = 0; i < removedGroups.CountItems(); i++)
		delete static_cast<Group*>(removedGroups.ItemAt(i));
	for (int32 i = 0; i < contacts.CountItems(); i++)
		delete static_cast<Contact*>(contacts.ItemAt(i));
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
	groups.RemoveItem(group);
	removedGroups.AddItem(group);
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
		Contact* contact = FindListed(acc, kForwardList);
		Group* group = FindGroupByIndexLocked(groupindex);
		if (contact == NULL || group == NULL)
			return;
		SeenMemberLocked(contact, group);
		if (group->HasContact(contact))
			return;
		group->AddContact(contact);
		RefileLocked(contact);
		AddContactEvent(events, kContactChanged, contact);
	}
	Raise(events);
}


void
MsnMainSessionData::RemoveFromGroup(BString acc, int groupindex)
{
	Events events;
	{
		BAutolock lock(storeLock);
		Contact* contact = FindListed(acc, kForwardList);
		Group* group = FindGroupByIndexLocked(groupindex);
		if (contact == NULL || group == NULL || !group->HasContact(contact))
			return;
		group->RemoveContact(contact);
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
		// One object per account: someone known from another list is reused.
		Contact* contact = FindOnAnyList(acc);
		if (contact != NULL && SynchronisingLocked()) {
			seenLists[contact] |= lists;
			// The name the server keeps for someone offline is only known from here.
			if ((lists & kForwardList) != 0 && FindListed(acc, kForwardList) != NULL) {
				SeenMemberLocked(contact, FindGroupByIndexLocked(groupindex));
				if (contact->GetNickname() != nick) {
					contact->SetNickname(nick);
					AddContactEvent(events, kContactChanged, contact);
				}
			}
		}
		ListStep steps[4];
		GetListSteps(steps);
		for (const ListStep& step : steps) {
			if ((lists & step.bit) == 0 || (contact != NULL && FindListed(acc, step.bit) != NULL))
				continue;
			if (contact == NULL) {
				if (!RoomForAnotherLocked(acc))
					break;
				contact = new Contact(acc, nick, "FLN", &storeLock);
				contacts.AddItem(contact);
			} else if (step.bit == kForwardList) {
				// Presence is only reported for the forward list, so whatever
				// status it kept from an earlier stay there is stale.
				contact->SetStatus("FLN");
			}
			step.list->AddItem(contact);
			MarkListed(contact, acc, step.bit, true);
			if (SynchronisingLocked())
				seenLists[contact] |= step.bit;
			if (step.bit == kForwardList) {
				Group* group = FindGroupByIndexLocked(groupindex);
				if (group != NULL) {
					group->AddContact(contact);
					groupOf[contact] = group;
					SeenMemberLocked(contact, group);
				}
			}
			AddContactEvent(events, step.added, contact);
		}
	}
	Raise(events);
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


void
MsnMainSessionData::RemoveListedLocked(Contact* contact, int bits, Events& events)
{
	BString acc = contact->GetAccount();
	ListStep steps[4];
	GetListSteps(steps);
	for (const ListStep& step : steps) {
		if ((bits & step.bit) == 0 || FindListed(acc, step.bit) == NULL)
			continue;
		step.list->RemoveItem(contact);
		MarkListed(contact, acc, step.bit, false);
		if (step.bit == kForwardList) {
			// Off the forward list, out of every group.
			for (int32 i = 0; i < groups.CountItems(); i++)
				static_cast<Group*>(groups.ItemAt(i))->RemoveContact(contact);
			groupOf.erase(contact);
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
			contact = FindOnAnyList(acc);
			if (contact == NULL) {
				if (!RoomForAnotherLocked(acc))
					return;
				contact = new Contact(acc, nick, stat, &storeLock);
				contacts.AddItem(contact);
			} else {
				contact->SetStatus(stat);
				contact->SetNickname(nick);
			}
			fl.AddItem(contact);
			MarkListed(contact, acc, kForwardList, true);
			if (SynchronisingLocked())
				seenLists[contact] |= kForwardList;
			AddContactEvent(events, kForwardListAdded, contact);
		}
	}
	Raise(events);
}


// What a server lists is bounded, so that it cannot fill memory: past the
// bound a new account is refused and logged.
bool
MsnMainSessionData::RoomForAnotherLocked(const BString& acc) const
{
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
	for (int32 i = 0; i < groups.CountItems(); i++) {
		Group* group = static_cast<Group*>(groups.ItemAt(i));
		if (group->HasContact(contact))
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
	steps[0] = { kAllowList, &al, kAllowListAdded, kAllowListRemoved };
	steps[1] = { kBlockList, &bl, kBlockListAdded, kBlockListRemoved };
	steps[2] = { kReverseList, &rl, kReverseListAdded, kReverseListRemoved };
	steps[3] = { kForwardList, &fl, kForwardListAdded, kForwardListRemoved };
}


Contact*
MsnMainSessionData::FindListed(const BString& acc, int bits) const
{
	auto found = byAccount.find(Key(acc));
	if (found == byAccount.end() || (found->second.lists & bits) == 0)
		return NULL;
	return found->second.contact;
}


Contact*
MsnMainSessionData::FindOnAnyList(const BString& acc) const
{
	return FindListed(acc, kAnyList);
}


void
MsnMainSessionData::MarkListed(Contact* contact, const BString& acc, int bit, bool listed)
{
	auto found = byAccount.find(Key(acc));
	if (listed) {
		if (found == byAccount.end())
			found = byAccount.emplace(std::string(Key(acc)), Listing { contact, 0 }).first;
		found->second.contact = contact;
		found->second.lists |= bit;
		return;
	}
	if (found == byAccount.end())
		return;
	found->second.lists &= ~bit;
	if (found->second.lists == 0)
		byAccount.erase(found);
}


Group*
MsnMainSessionData::FindGroupByIndexLocked(int index) const
{
	for (int32 i = 0; i < groups.CountItems(); i++) {
		Group* group = static_cast<Group*>(groups.ItemAt(i));
		if (group->GetIndex() == index)
			return group;
	}
	return NULL;
}


void
MsnMainSessionData::RefileLocked(Contact* contact)
{
	for (int32 i = 0; i < groups.CountItems(); i++) {
		Group* group = static_cast<Group*>(groups.ItemAt(i));
		if (group->HasContact(contact)) {
			groupOf[contact] = group;
			return;
		}
	}
	groupOf.erase(contact);
}


Group*
MsnMainSessionData::FindGroupByMemberLocked(Contact* contact) const
{
	auto found = groupOf.find(contact);
	return found != groupOf.end() ? found->second : NULL;
}


void
MsnMainSessionData::ExpectListLines(int64 lines, bool complete)
{
	Events events;
	int groupsRemoved = 0;
	{
		BAutolock lock(storeLock);
		listLinesHandled = 0;
		listLinesExpected = lines;
		listComplete = complete;
		seenLists.clear();
		seenGroups.clear();
		seenMembers.clear();
		// Room for what the lines will name, made once: growing the tables
		// line by line rehashes them again and again. The count is bounded.
		if (complete && lines > 0) {
			seenLists.reserve(static_cast<size_t>(lines));
			seenMembers.reserve(static_cast<size_t>(lines));
		}
		if (lines > 0)
			return;
		if (complete)
			SweepLocked(events, &groupsRemoved);
		listLinesExpected = -1;
	}
	Raise(events);
	for (int i = 0; i < groupsRemoved; i++)
		Raise(kGroupRemoved);
	Raise(kListSynchronised);
}


void
MsnMainSessionData::ListLineHandled(bool taken)
{
	Events events;
	int groupsRemoved = 0;
	{
		BAutolock lock(storeLock);
		if (!taken)
			listComplete = false;
		if (listLinesExpected < 0 || ++listLinesHandled < listLinesExpected)
			return;
		if (listComplete)
			SweepLocked(events, &groupsRemoved);
		listLinesExpected = -1;
	}
	Raise(events);
	for (int i = 0; i < groupsRemoved; i++)
		Raise(kGroupRemoved);
	Raise(kListSynchronised);
}


bool
MsnMainSessionData::SynchronisingLocked() const
{
	return listLinesExpected >= 0 && listComplete;
}


void
MsnMainSessionData::SeenMemberLocked(Contact* contact, Group* group)
{
	if (group != NULL && SynchronisingLocked())
		seenMembers.insert({ contact, group });
}


void
MsnMainSessionData::SweepLocked(Events& events, int* groupsRemoved)
{
	// The memberships the lines did not name, by contact and in the order of
	// the groups: one walk over the members, not every group asked about
	// every contact.
	std::unordered_map<const Contact*, std::vector<Group*>> unseenMembers;
	for (int32 g = 0; g < groups.CountItems(); g++) {
		Group* group = static_cast<Group*>(groups.ItemAt(g));
		BList members = group->GetContacts();
		for (int32 m = 0; m < members.CountItems(); m++) {
			const Contact* member = static_cast<const Contact*>(members.ItemAt(m));
			if (seenMembers.count({ member, group }) != 0)
				continue;
			// A contact listed twice in a group leaves it once, as one removal.
			std::vector<Group*>& leaving = unseenMembers[member];
			if (leaving.empty() || leaving.back() != group)
				leaving.push_back(group);
		}
	}
	for (int32 i = 0; i < contacts.CountItems(); i++) {
		Contact* contact = static_cast<Contact*>(contacts.ItemAt(i));
		BString account = contact->GetAccount();
		auto listing = byAccount.find(Key(account));
		if (listing == byAccount.end() || listing->second.contact != contact)
			continue;
		auto seen = seenLists.find(contact);
		int gone = listing->second.lists & ~(seen != seenLists.end() ? seen->second : 0);
		if (gone != 0)
			RemoveListedLocked(contact, gone, events);
		if ((listing = byAccount.find(Key(account))) == byAccount.end()
		        || (listing->second.lists & kForwardList) == 0)
			continue;
		auto leaving = unseenMembers.find(contact);
		if (leaving == unseenMembers.end())
			continue;
		for (Group* group : leaving->second)
			group->RemoveContact(contact);
		RefileLocked(contact);
		AddContactEvent(events, kContactChanged, contact);
	}
	for (int32 g = groups.CountItems() - 1; g >= 0; g--) {
		Group* group = static_cast<Group*>(groups.ItemAt(g));
		if (seenGroups.count(group) == 0) {
			RemoveGroupLocked(group);
			(*groupsRemoved)++;
		}
	}
	seenLists.clear();
	seenGroups.clear();
	seenMembers.clear();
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
	for (std::unique_ptr<BMessage>& event : events)
		NotifyObservers(std::move(event));
	events.clear();
}

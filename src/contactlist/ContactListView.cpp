#include <typeinfo>

#include <List.h>
#include <Message.h>

#include "BenchTrace.h"
#include "CommandCodes.h"
#include "Contact.h"
#include "ContactListItem.h"
#include "ContactListView.h"
#include "Group.h"
#include "GroupListItem.h"
#include "MsnMainSessionData.h"
#include "MsnPreferences.h"
#include "StatusTable.h"

namespace {

const char* const kIndividuals = "Individuals";


// The row as a Row, or NULL. The view holds only ContactListItem and
// GroupListItem rows, neither of them subclassed, so comparing the dynamic
// type is enough; dynamic_cast walks the class tree, and the scans below test
// every row of the list for every list event.
template<class Row>
Row*
RowAs(BListItem* item)
{
	return item != NULL && typeid(*item) == typeid(Row) ? static_cast<Row*>(item) : NULL;
}

} // namespace


ContactListView::ContactListView(BRect rect, MsnMainSessionData* data, MsnPreferences* settings)
    : BOutlineListView(
            rect, "ContactListView", B_SINGLE_SELECTION_LIST, B_FOLLOW_ALL_SIDES, B_WILL_DRAW)
    , online(NULL)
    , offline(NULL)
    , prefs(settings)
    , contactlistinformation(data)
    // Settings that name no known order start sorted by nickname, the
    // settings' own default.
    , sortmethod(&ContactListView::SortByNickname)
{
	LoadPreferences();
	SetInvocationMessage(new BMessage(kContactInvoked));
}


ContactListView::~ContactListView()
{
	RemoveSelf();
	MakeEmpty();
}


void
ContactListView::MakeEmpty()
{
	while (!FullListIsEmpty())
		delete RemoveItem(static_cast<int32>(0));
}


void
ContactListView::Draw(BRect updateRect)
{
	bigtime_t start = BenchTrace::Enabled() ? system_time() : 0;
	BOutlineListView::Draw(updateRect);
	if (start != 0) {
		BenchTrace::Mark("drawn-rows", FullListCountItems());
		BenchTrace::Mark("drawn-height", static_cast<int64>(updateRect.Height() + 1));
		BenchTrace::Mark("drawn-us", system_time() - start);
	}
}


void
ContactListView::LoadPreferences()
{
	switch (prefs->sortmethod) {
	case MsnPreferences::kSortingStatus:
		sortmethod = &ContactListView::SortByStatus;
		break;
	case MsnPreferences::kSortingAccount:
		sortmethod = &ContactListView::SortByAccount;
		break;
	case MsnPreferences::kSortingNickname:
		sortmethod = &ContactListView::SortByNickname;
		break;
	default:
		break;
	}
	Rebuild();
}


void
ContactListView::Rebuild()
{
	MakeEmpty();
	online = NULL;
	offline = NULL;

	switch (prefs->groupmethod) {
	case MsnPreferences::kGroupingMsn: {
		BList groups = contactlistinformation->GetGroups();
		for (int32 i = 0; i < groups.CountItems(); i++) {
			::Group* group = static_cast<::Group*>(groups.ItemAt(i));
			if (group->GetName() != kIndividuals)
				AddItem(new GroupListItem(group));
		}
		break;
	}
	case MsnPreferences::kGroupingOnline:
		onlineGroup = std::make_unique<::Group>("Online", -1);
		offlineGroup = std::make_unique<::Group>("Offline", -2);
		online = new GroupListItem(onlineGroup.get());
		offline = new GroupListItem(offlineGroup.get());
		AddItem(online);
		AddItem(offline);
		break;
	default:
		break;
	}

	BList contacts = contactlistinformation->GetForwardList();
	for (int32 i = 0; i < contacts.CountItems(); i++) {
		Contact* contact = static_cast<Contact*>(contacts.ItemAt(i));
		GroupListItem* heading = FindGroupForContact(contact);
		AddContactToGroup(CreateContactListItem(contact, heading), heading);
	}
}


void
ContactListView::RefreshContact(Contact* contact)
{
	bigtime_t start = BenchTrace::Enabled() ? system_time() : 0;
	RefreshContactRow(contact);
	if (start != 0)
		BenchTrace::Mark("refresh-us", system_time() - start);
}


void
ContactListView::RefreshContactRow(Contact* contact)
{
	ContactListItem* row = FindContact(contact);
	GroupListItem* heading = FindGroupForContact(contact);
	if (row != NULL) {
		RemoveItem(row);
		delete row;
	}
	if (contactlistinformation->FindContact(contact->GetAccount()) != NULL)
		AddContactToGroup(CreateContactListItem(contact, heading), heading);
}


const StatusPictures&
ContactListView::Pictures() const
{
	return pictures;
}


int
ContactListView::SortByStatus(ContactListItem* a, ContactListItem* b)
{
	BString sa = a->GetStatus();
	BString sb = b->GetStatus();
	if (sa == sb)
		return SortByNickname(a, b);
	int32 ra = StatusTable::Rank(sa);
	int32 rb = StatusTable::Rank(sb);
	return ra < rb ? -1 : ra > rb ? 1 : 0;
}


int
ContactListView::SortByAccount(ContactListItem* a, ContactListItem* b)
{
	return a->GetAccount().ICompare(b->GetAccount());
}


int
ContactListView::SortByNickname(ContactListItem* a, ContactListItem* b)
{
	return a->GetNickname().ICompare(b->GetNickname());
}


ContactListItem*
ContactListView::CreateContactListItem(Contact* contact, GroupListItem* group)
{
	bool blocked = contactlistinformation->Blocked(contact->GetAccount());
	return new ContactListItem(
	        contact, group != NULL ? 1 : 0, blocked, &pictures, prefs->displaymethod);
}


void
ContactListView::AddContactToGroup(ContactListItem* item, GroupListItem* group)
{
	if (group != NULL) {
		// After the last row under the heading that sorts strictly before the
		// new one. The heading's rows run to the next row no deeper than it;
		// one walk back over them finds the place.
		int32 heading = FullListIndexOf(group);
		uint32 level = group->OutlineLevel();
		int32 end = heading + 1;
		while (heading >= 0 && end < FullListCountItems()
		        && FullListItemAt(end)->OutlineLevel() > level)
			end++;
		for (int32 i = end - 1; heading >= 0 && i > heading; i--) {
			BListItem* row = FullListItemAt(i);
			ContactListItem* previous
			        = row->OutlineLevel() == level + 1 ? RowAs<ContactListItem>(row) : NULL;
			if (previous != NULL && sortmethod(item, previous) > 0) {
				AddItem(item, i + 1);
				InvalidateItem(IndexOf(group));
				return;
			}
		}
		AddUnder(item, group);
		InvalidateItem(IndexOf(group));
		return;
	}

	// Before the first row that sorts strictly after the new one, and above
	// every heading.
	for (int32 i = 0; i < FullListCountItems(); i++) {
		ContactListItem* next = RowAs<ContactListItem>(FullListItemAt(i));
		if (next == NULL || sortmethod(item, next) < 0) {
			AddItem(item, i);
			return;
		}
	}
	AddItem(item);
}


GroupListItem*
ContactListView::FindGroupForContact(Contact* contact)
{
	switch (prefs->groupmethod) {
	case MsnPreferences::kGroupingMsn: {
		::Group* group = contactlistinformation->FindGroupByMember(contact);
		return group != NULL ? FindGroup(group) : NULL;
	}
	case MsnPreferences::kGroupingOnline:
		return contact->Online() ? online : offline;
	default:
		return NULL;
	}
}


ContactListItem*
ContactListView::FindContact(Contact* contact)
{
	for (int32 i = 0; i < FullListCountItems(); i++) {
		ContactListItem* row = RowAs<ContactListItem>(FullListItemAt(i));
		if (row != NULL && row->GetContact() == contact)
			return row;
	}
	return NULL;
}


GroupListItem*
ContactListView::FindGroup(::Group* group)
{
	for (int32 i = 0; i < FullListCountItems(); i++) {
		GroupListItem* row = RowAs<GroupListItem>(FullListItemAt(i));
		if (row != NULL && row->GetGroup() == group)
			return row;
	}
	return NULL;
}

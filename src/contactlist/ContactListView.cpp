#include <algorithm>

#include <List.h>
#include <Message.h>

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

// From this many new rows on, a batch goes into the list as one merge: one
// at a time, each insert moves the rows after it (a sign-in's thousands).
const size_t kMergedBatch = 64;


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
    , headlessRows(0)
{
	LoadPreferences();
	SetInvocationMessage(new BMessage(kContactInvoked));
	SetSelectionMessage(new BMessage(kContactSelected));
}


ContactListView::~ContactListView()
{
	RemoveSelf();
	MakeEmpty();
}


void
ContactListView::MakeEmpty()
{
	// Taken out all at once: one row at a time from the top would move the
	// rest of the list each time.
	std::vector<BListItem*> items;
	items.reserve(FullListCountItems());
	for (int32 i = 0; i < FullListCountItems(); i++)
		items.push_back(FullListItemAt(i));
	BOutlineListView::MakeEmpty();
	for (BListItem* item : items)
		delete item;
	rows.clear();
	headings.clear();
	rowsUnder.clear();
	headlessRows = 0;
	changed.clear();
	changedSet.clear();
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

	std::vector<GroupListItem*> order;
	switch (prefs->groupmethod) {
	case MsnPreferences::kGroupingMsn: {
		BList groups = contactlistinformation->GetGroups();
		for (int32 i = 0; i < groups.CountItems(); i++) {
			::Group* group = static_cast<::Group*>(groups.ItemAt(i));
			if (group->GetName() != kIndividuals)
				order.push_back(new GroupListItem(group));
		}
		break;
	}
	case MsnPreferences::kGroupingOnline:
		onlineGroup = std::make_unique<::Group>("Online", -1);
		offlineGroup = std::make_unique<::Group>("Offline", -2);
		online = new GroupListItem(onlineGroup.get());
		offline = new GroupListItem(offlineGroup.get());
		order.push_back(online);
		order.push_back(offline);
		break;
	default:
		break;
	}
	for (GroupListItem* heading : order) {
		headings[heading->GetGroup()] = heading;
		rowsUnder[heading] = 0;
	}

	// Each heading's rows sorted at once, and the whole list added in one
	// step. Equal rows come out as inserting them one by one would place
	// them: under a heading the later one first, above the headings in
	// list order.
	std::unordered_map<GroupListItem*, std::vector<ContactListItem*>> under;
	BList contacts = contactlistinformation->GetForwardList();
	for (int32 i = 0; i < contacts.CountItems(); i++) {
		Contact* contact = static_cast<Contact*>(contacts.ItemAt(i));
		for (GroupListItem* heading : HeadingsFor(contact)) {
			ContactListItem* row = CreateContactListItem(contact, heading);
			Place(row, heading);
			under[heading].push_back(row);
		}
	}
	auto before = [this](ContactListItem* a, ContactListItem* b) {
		return ComparePlaced(PlacedOf(a), PlacedOf(b)) < 0;
	};
	BList all;
	std::vector<ContactListItem*>& top = under[NULL];
	std::stable_sort(top.begin(), top.end(), before);
	for (ContactListItem* row : top)
		all.AddItem(row);
	headlessRows = static_cast<int32>(top.size());
	for (GroupListItem* heading : order) {
		std::vector<ContactListItem*>& list = under[heading];
		std::reverse(list.begin(), list.end());
		std::stable_sort(list.begin(), list.end(), before);
		all.AddItem(heading);
		for (ContactListItem* row : list)
			all.AddItem(row);
		rowsUnder[heading] = static_cast<int32>(list.size());
	}
	AddList(&all);
}


void
ContactListView::RefreshContact(Contact* contact)
{
	RefreshContacts(std::vector<Contact*> { contact });
}


bool
ContactListView::NoteChange(Contact* contact)
{
	bool first = changed.empty();
	if (changedSet.insert(contact).second)
		changed.push_back(contact);
	return first;
}


void
ContactListView::ApplyChanges()
{
	std::vector<Contact*> batch;
	batch.swap(changed);
	changedSet.clear();
	RefreshContacts(batch);
}


// First every row that must go or move is taken out, then the moved ones go
// back in: a binary search must not meet a row of the batch that is still
// out of order.
void
ContactListView::RefreshContacts(const std::vector<Contact*>& batch)
{
	std::vector<std::pair<Contact*, GroupListItem*>> placing;
	// A contact whose selected row is made anew stays selected: a command
	// chosen next (unblock after block) must find it.
	Contact* selected = NULL;
	for (Contact* contact : batch) {
		auto found = rows.find(contact);
		std::vector<Placed> placed;
		if (found != rows.end())
			placed = found->second;
		// Only this very contact: one that left the forward list and came
		// back is a new contact with a row of its own.
		std::vector<GroupListItem*> wanted;
		if (contactlistinformation->FindContact(contact->GetAccount()) == contact)
			wanted = HeadingsFor(contact);
		// A row under a heading the contact keeps stays if it is in order;
		// the others go, and the headings left get new rows.
		for (const Placed& each : placed) {
			auto keep = std::find(wanted.begin(), wanted.end(), each.heading);
			if (keep != wanted.end() && StaysInPlace(each)) {
				// The row reads its contact when it is drawn: redrawing it is enough.
				InvalidateItem(IndexOf(each.row));
				if (each.heading != NULL)
					InvalidateItem(IndexOf(each.heading));
				wanted.erase(keep);
				continue;
			}
			if (each.row->IsSelected())
				selected = contact;
			RemoveRow(each.row);
		}
		for (GroupListItem* heading : wanted)
			placing.emplace_back(contact, heading);
	}
	if (placing.size() >= kMergedBatch) {
		MergeRows(placing, selected);
		return;
	}
	for (auto [contact, heading] : placing) {
		ContactListItem* row = CreateContactListItem(contact, heading);
		AddContactToGroup(row, heading);
		if (contact == selected && IndexOf(row) >= 0) {
			Select(IndexOf(row));
			selected = NULL;
		}
	}
}


// Every new row gets the place that adding the rows one by one, in order,
// would give it: found against the rows already there, and among the new
// rows of one heading by sorting them as those inserts would order them
// (under a heading the later of equal rows first, above the headings in
// list order).
void
ContactListView::MergeRows(
        const std::vector<std::pair<Contact*, GroupListItem*>>& placing, Contact* selected)
{
	std::unordered_map<GroupListItem*, std::vector<ContactListItem*>> under;
	std::vector<GroupListItem*> order;
	std::vector<ContactListItem*> selectedRows;
	for (auto [contact, heading] : placing) {
		ContactListItem* row = CreateContactListItem(contact, heading);
		Place(row, heading);
		if (contact == selected)
			selectedRows.push_back(row);
		std::vector<ContactListItem*>& list = under[heading];
		if (list.empty())
			order.push_back(heading);
		list.push_back(row);
	}
	// Where each heading stands, in one walk rather than a search per row.
	std::unordered_map<const BListItem*, int32> headingIndex;
	for (GroupListItem* heading : order) {
		if (heading != NULL)
			headingIndex[heading] = -1;
	}
	for (int32 i = 0; i < FullListCountItems(); i++) {
		auto found = headingIndex.find(FullListItemAt(i));
		if (found != headingIndex.end())
			found->second = i;
	}
	auto before = [this](ContactListItem* a, ContactListItem* b) {
		return ComparePlaced(PlacedOf(a), PlacedOf(b)) < 0;
	};
	std::vector<std::pair<BListItem*, int32>> items;
	items.reserve(placing.size());
	for (GroupListItem* heading : order) {
		std::vector<ContactListItem*>& list = under[heading];
		if (heading != NULL)
			std::reverse(list.begin(), list.end());
		std::stable_sort(list.begin(), list.end(), before);
		int32 first = 0;
		int32 end = headlessRows;
		if (heading != NULL) {
			first = headingIndex[heading] + 1;
			end = first + rowsUnder[heading];
		}
		for (ContactListItem* item : list) {
			first = PlaceFor(item, heading, first, end);
			// The next new row sorts at or after this one.
			items.emplace_back(item, first);
		}
		if (heading != NULL)
			rowsUnder[heading] += static_cast<int32>(list.size());
		else
			headlessRows += static_cast<int32>(list.size());
	}
	AddItems(std::move(items));
	for (ContactListItem* row : selectedRows) {
		if (IndexOf(row) >= 0) {
			Select(IndexOf(row));
			break;
		}
	}
}


// True when the row may stay where it is: drawn as it was made (the blocked
// picture is fixed at creation) and with what it was sorted by unchanged, so
// it is still in order whatever else a batch moves.
bool
ContactListView::StaysInPlace(const Placed& placed)
{
	ContactListItem* row = placed.row;
	if (row->IsBlocked() != contactlistinformation->Blocked(row->GetAccount()))
		return false;
	if (sortmethod == &ContactListView::SortByAccount)
		return true;
	if (row->GetNickname().ICompare(placed.nickname) != 0)
		return false;
	return sortmethod != &ContactListView::SortByStatus
	        || StatusTable::Rank(row->GetStatus()) == placed.rank;
}


// The sort order on what the rows were placed with, as sortmethod orders the
// rows by their contacts' current values.
int
ContactListView::ComparePlaced(const Placed& a, const Placed& b) const
{
	if (sortmethod == &ContactListView::SortByAccount)
		return a.row->GetAccount().ICompare(b.row->GetAccount());
	if (sortmethod == &ContactListView::SortByStatus && a.rank != b.rank)
		return a.rank < b.rank ? -1 : 1;
	return a.nickname.ICompare(b.nickname);
}


void
ContactListView::Place(ContactListItem* row, GroupListItem* heading)
{
	rows[row->GetContact()].push_back(
	        Placed { row, heading, row->GetNickname(), StatusTable::Rank(row->GetStatus()) });
}


const ContactListView::Placed&
ContactListView::PlacedOf(ContactListItem* row)
{
	// A contact has a row per group it is in: a handful at most.
	std::vector<Placed>& placed = rows[row->GetContact()];
	for (const Placed& each : placed) {
		if (each.row == row)
			return each;
	}
	return placed.front();
}


void
ContactListView::RemoveRow(ContactListItem* row)
{
	GroupListItem* heading = NULL;
	auto found = rows.find(row->GetContact());
	if (found != rows.end()) {
		std::vector<Placed>& placed = found->second;
		for (auto each = placed.begin(); each != placed.end(); ++each) {
			if (each->row == row) {
				heading = each->heading;
				placed.erase(each);
				break;
			}
		}
		if (placed.empty())
			rows.erase(found);
	}
	if (heading != NULL)
		rowsUnder[heading]--;
	else
		headlessRows--;
	RemoveItem(row);
	delete row;
	if (heading != NULL)
		InvalidateItem(IndexOf(heading));
}


void
ContactListView::RowsUnder(GroupListItem* heading, int32* first, int32* end)
{
	if (heading == NULL) {
		*first = 0;
		*end = headlessRows;
		return;
	}
	*first = FullListIndexOf(heading) + 1;
	*end = *first + rowsUnder[heading];
}


const StatusPictures&
ContactListView::Pictures() const
{
	return pictures;
}


int
ContactListView::SortByStatus(ContactListItem* a, ContactListItem* b)
{
	// By rank (online, away and the like, busy, offline), then by nickname:
	// codes of one rank ("AWY", "IDL") compare as equal codes do, so the
	// order never depends on the order the rows came in.
	int32 ra = StatusTable::Rank(a->GetStatus());
	int32 rb = StatusTable::Rank(b->GetStatus());
	if (ra != rb)
		return ra < rb ? -1 : 1;
	return SortByNickname(a, b);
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
	// Under a heading, after the last row that sorts strictly before the new
	// one; above the headings, before the first row that sorts strictly
	// after it. Rows compare by what they were placed with: a contact that
	// changed since waits in the queue, and until its turn its row is in
	// order by its old values, not by the new ones.
	Place(item, group);
	int32 first;
	int32 end;
	RowsUnder(group, &first, &end);
	AddItem(item, PlaceFor(item, group, first, end));
	if (group != NULL) {
		rowsUnder[group]++;
		InvalidateItem(IndexOf(group));
	} else
		headlessRows++;
}


// The full-list index among the placed rows [first, end) under heading
// where row (placed already) goes, found by halving.
int32
ContactListView::PlaceFor(ContactListItem* row, GroupListItem* heading, int32 first, int32 end)
{
	const Placed placed = PlacedOf(row);
	while (first < end) {
		int32 middle = first + (end - first) / 2;
		ContactListItem* other = static_cast<ContactListItem*>(FullListItemAt(middle));
		int order = ComparePlaced(placed, PlacedOf(other));
		if (heading != NULL ? order > 0 : order >= 0)
			first = middle + 1;
		else
			end = middle;
	}
	return first;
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


std::vector<GroupListItem*>
ContactListView::HeadingsFor(Contact* contact)
{
	if (prefs->groupmethod != MsnPreferences::kGroupingMsn)
		return { FindGroupForContact(contact) };
	std::vector<GroupListItem*> found;
	BList groups = contactlistinformation->GroupsOf(contact);
	for (int32 i = 0; i < groups.CountItems(); i++) {
		if (GroupListItem* heading = FindGroup(static_cast<::Group*>(groups.ItemAt(i))))
			found.push_back(heading);
	}
	// In no group shown: one row above the headings.
	if (found.empty())
		found.push_back(NULL);
	return found;
}


ContactListItem*
ContactListView::FindContact(Contact* contact)
{
	auto found = rows.find(contact);
	return found != rows.end() && !found->second.empty() ? found->second.front().row : NULL;
}


GroupListItem*
ContactListView::FindGroup(::Group* group)
{
	auto found = headings.find(group);
	return found != headings.end() ? found->second : NULL;
}

#ifndef CHIRPA_CONTACTLIST_CONTACTLISTVIEW_H
#define CHIRPA_CONTACTLIST_CONTACTLISTVIEW_H

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <OutlineListView.h>
#include <String.h>

#include "StatusPictures.h"

class Contact;
class ContactListItem;
class Group;
class GroupListItem;
class MsnMainSessionData;
class MsnPreferences;

// The contacts of the forward list, flat, under the service's groups (a
// contact under each of its groups) or under "Online" and "Offline", each
// heading's contacts kept sorted by
// inserting every row in its place. Rows and headings are found through
// indexes and placed by binary search, so a change costs about the same in a
// long list as in a short one.
class ContactListView : public BOutlineListView {
public:
	ContactListView(BRect rect, MsnMainSessionData* data, MsnPreferences* settings);
	virtual ~ContactListView() override;

	virtual void MakeEmpty() override;

	void LoadPreferences();
	void Rebuild();
	void RefreshContact(Contact* contact);
	// Queues a change of contact for ApplyChanges; a contact queued twice is
	// refreshed once, with its latest state. True when the queue was empty,
	// so the caller schedules one ApplyChanges for the whole batch.
	bool NoteChange(Contact* contact);
	void ApplyChanges();

	// The pictures the rows draw.
	const StatusPictures& Pictures() const;

	static int SortByStatus(ContactListItem* a, ContactListItem* b);
	static int SortByAccount(ContactListItem* a, ContactListItem* b);
	static int SortByNickname(ContactListItem* a, ContactListItem* b);

	ContactListItem* CreateContactListItem(Contact* contact, GroupListItem* group);
	void AddContactToGroup(ContactListItem* item, GroupListItem* group);
	GroupListItem* FindGroupForContact(Contact* contact);
	// The headings a contact has a row under: each of its groups when
	// grouping by the service's groups; NULL stands for the top level.
	std::vector<GroupListItem*> HeadingsFor(Contact* contact);
	// The contact's first row, or NULL.
	ContactListItem* FindContact(Contact* contact);
	GroupListItem* FindGroup(::Group* group);

private:
	void RefreshContacts(const std::vector<Contact*>& batch);
	// Adds a row for each contact under its heading, in one merge; the first
	// shown row of selected is selected.
	void MergeRows(
	        const std::vector<std::pair<Contact*, GroupListItem*>>& placing, Contact* selected);
	struct Placed;
	bool StaysInPlace(const Placed& placed);
	void Place(ContactListItem* row, GroupListItem* heading);
	int ComparePlaced(const Placed& a, const Placed& b) const;
	// What row was placed with; row is one of this list's.
	const Placed& PlacedOf(ContactListItem* row);
	void RemoveRow(ContactListItem* row);
	// Where the rows under heading (the rows above every heading when NULL)
	// lie in the full list: [*first, *end).
	void RowsUnder(GroupListItem* heading, int32* first, int32* end);
	int32 PlaceFor(ContactListItem* row, GroupListItem* heading, int32 first, int32 end);

	StatusPictures pictures;
	GroupListItem* online; // a row of this list, valid while grouping by online state
	GroupListItem* offline;
	MsnPreferences* prefs; // not owned; the application's, read at each rebuild
	MsnMainSessionData* contactlistinformation; // not owned; the session's store
	int (*sortmethod)(ContactListItem*, ContactListItem*);

	// The groups behind "Online" and "Offline", replaced by every rebuild.
	// (::Group, since BView has a Group() of its own.)
	std::unique_ptr<::Group> onlineGroup;
	std::unique_ptr<::Group> offlineGroup;

	struct Placed {
		ContactListItem* row; // a row of this list
		GroupListItem* heading; // the row's heading, NULL above every heading
		// What the row was sorted by when it was placed.
		BString nickname;
		int32 rank;
	};
	std::unordered_map<Contact*, std::vector<Placed>> rows; // one per heading of the contact
	std::unordered_map<::Group*, GroupListItem*> headings;
	std::unordered_map<GroupListItem*, int32> rowsUnder; // contact rows per heading
	int32 headlessRows; // contact rows above every heading

	std::vector<Contact*> changed; // queued for ApplyChanges, in order
	std::unordered_set<Contact*> changedSet; // the same contacts, to look up
};

#endif // CHIRPA_CONTACTLIST_CONTACTLISTVIEW_H

#ifndef CHIRPA_CONTACTLIST_CONTACTLISTVIEW_H
#define CHIRPA_CONTACTLIST_CONTACTLISTVIEW_H

#include <memory>

#include <OutlineListView.h>
#include <String.h>

#include "StatusPictures.h"

class Contact;
class ContactListItem;
class Group;
class GroupListItem;
class MsnMainSessionData;
class MsnPreferences;

// The contacts of the forward list, flat, under the service's groups or
// under "Online" and "Offline", each heading's contacts kept sorted by
// inserting every row in its place.
class ContactListView : public BOutlineListView {
public:
	ContactListView(BRect rect, MsnMainSessionData* data, MsnPreferences* settings);
	virtual ~ContactListView() override;

	virtual void MakeEmpty() override;
	// Draws as the list does; with CHIRPA_BENCH_TRACE=1 it also reports the
	// rows held, the height drawn and the time taken, for bench/.
	virtual void Draw(BRect updateRect) override;

	void LoadPreferences();
	void Rebuild();
	void RefreshContact(Contact* contact);

	// The pictures the rows draw.
	const StatusPictures& Pictures() const;

	static int SortByStatus(ContactListItem* a, ContactListItem* b);
	static int SortByAccount(ContactListItem* a, ContactListItem* b);
	static int SortByNickname(ContactListItem* a, ContactListItem* b);

	ContactListItem* CreateContactListItem(Contact* contact, GroupListItem* group);
	void AddContactToGroup(ContactListItem* item, GroupListItem* group);
	GroupListItem* FindGroupForContact(Contact* contact);
	ContactListItem* FindContact(Contact* contact);
	GroupListItem* FindGroup(::Group* group);

private:
	void RefreshContactRow(Contact* contact);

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
};

#endif // CHIRPA_CONTACTLIST_CONTACTLISTVIEW_H

#ifndef CHIRPA_CONTACTLIST_GROUPLISTITEM_H
#define CHIRPA_CONTACTLIST_GROUPLISTITEM_H

#include <ListItem.h>
#include <String.h>

class BView;
class Group;

// A heading of the contact list view: the group's name, and for the
// service's groups how many members are online out of how many.
class GroupListItem : public BListItem {
public:
	GroupListItem(Group* g);
	virtual ~GroupListItem() override;

	virtual void DrawItem(BView* owner, BRect frame, bool complete = false) override;
	virtual void Update(BView* owner, const BFont* font) override;

	BString GetName() const;
	Group* GetGroup() const;

	// The heading's text as it is drawn now.
	BString Caption() const;

private:
	Group* group; // not owned; the store's, or the view's for "Online" and "Offline"
};

#endif // CHIRPA_CONTACTLIST_GROUPLISTITEM_H

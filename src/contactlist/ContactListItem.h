#ifndef CHIRPA_CONTACTLIST_CONTACTLISTITEM_H
#define CHIRPA_CONTACTLIST_CONTACTLISTITEM_H

#include <ListItem.h>
#include <String.h>

class BFont;
class BView;
class Contact;
class StatusPictures;

// One contact in the contact list view: its status picture (or the blocked
// one) and its account and nickname as the display setting it was made with
// asks. It reads the contact at every redraw.
class ContactListItem : public BListItem {
public:
	ContactListItem(
	        Contact* c, int level, bool block, const StatusPictures* pictures, int32 display);
	virtual ~ContactListItem() override;

	virtual void DrawItem(BView* owner, BRect frame, bool complete = false) override;
	virtual void Update(BView* owner, const BFont* font) override;

	BString GetAccount() const;
	BString GetNickname() const;
	BString GetStatus() const;
	Contact* GetContact() const;
	bool IsBlocked() const;

private:
	bool blocked;
	Contact* contact; // not owned; the store's
	const StatusPictures* pictures; // not owned; the list view's
	int32 displaymethod;
};

#endif // CHIRPA_CONTACTLIST_CONTACTLISTITEM_H

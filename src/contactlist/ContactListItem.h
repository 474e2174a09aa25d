#ifndef CHIRPA_CONTACTLIST_CONTACTLISTITEM_H
#define CHIRPA_CONTACTLIST_CONTACTLISTITEM_H

#include <ListItem.h>
#include <String.h>

class BFont;
class BView;
class Contact;

// One contact in the contact list view: its status picture (or the blocked
// one) and its account and nickname as the display setting asks. It reads the
// contact at every redraw.
class ContactListItem : public BListItem {
public:
	ContactListItem(Contact* c, int level, bool block);
	virtual ~ContactListItem() override;

	virtual void DrawItem(BView* owner, BRect frame, bool complete = false) override;
	virtual void Update(BView* owner, const BFont* font) override;

	BString GetAccount() const;
	BString GetNickname() const;
	BString GetStatus() const;
	Contact* GetContact() const;
	void SetBlocked(bool block);
	bool IsBlocked() const;

	// What the row shows for a display setting: empty for an unknown one.
	static BString DisplayText(
	        int32 displaymethod, const BString& account, const BString& nickname);

private:
	bool blocked;
	Contact* contact; // not owned; the store's
};

#endif // CHIRPA_CONTACTLIST_CONTACTLISTITEM_H

#include <Application.h>
#include <Bitmap.h>
#include <View.h>

#include "Contact.h"
#include "ContactListItem.h"
#include "ContactListView.h"
#include "MsnApplication.h"
#include "MsnPreferences.h"

namespace {

const rgb_color kSelectedTextColor = { 0, 0, 255, 255 };
const rgb_color kTextColor = { 0, 0, 0, 255 };
const float kRowHeight = 19;

} // namespace


ContactListItem::ContactListItem(Contact* c, int level, bool block)
    : BListItem(level, false)
    , blocked(block)
    , contact(c)
{
}


ContactListItem::~ContactListItem()
{
}


void
ContactListItem::DrawItem(BView* owner, BRect frame, bool complete)
{
	int32 displaymethod = 1;
	if (MsnApplication* application = dynamic_cast<MsnApplication*>(be_app))
		displaymethod = application->GetPreferences()->displaymethod;

	owner->SetHighColor(IsSelected() ? kSelectedTextColor : kTextColor);

	const BBitmap* picture = NULL;
	if (ContactListView* list = dynamic_cast<ContactListView*>(owner))
		picture = blocked ? list->GetBlockedIcon() : list->GetStatusIcon(contact->GetStatus());
	if (picture != NULL)
		owner->DrawBitmap(picture, BPoint(frame.left - 8, frame.top + 2));

	BString text = DisplayText(displaymethod, contact->GetAccount(), contact->GetNickname());
	owner->DrawString(text.String(), BPoint(frame.left + 14, frame.top + 14));
}


void
ContactListItem::Update(BView* owner, const BFont* font)
{
	BListItem::Update(owner, font);
	SetHeight(kRowHeight);
}


BString
ContactListItem::GetAccount() const
{
	return contact->GetAccount();
}


BString
ContactListItem::GetNickname() const
{
	return contact->GetNickname();
}


BString
ContactListItem::GetStatus() const
{
	return contact->GetStatus();
}


Contact*
ContactListItem::GetContact() const
{
	return contact;
}


void
ContactListItem::SetBlocked(bool block)
{
	blocked = block;
}


bool
ContactListItem::IsBlocked() const
{
	return blocked;
}


BString
ContactListItem::DisplayText(int32 displaymethod, const BString& account, const BString& nickname)
{
	BString text;
	switch (displaymethod) {
	case 1:
		text = nickname;
		break;
	case 2:
		text = account;
		break;
	case 3:
		text << account << " <" << nickname << ">";
		break;
	case 4:
		text << nickname << " <" << account << ">";
		break;
	default:
		break;
	}
	return text;
}

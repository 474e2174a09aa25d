/*
 * Draws one contact row and passes on the contact's current values. Only the blocked flag and the
 * display method are fixed when the row is made, so a change to either needs a new row.
 */
#include <Bitmap.h>
#include <View.h>

#include "Contact.h"
#include "ContactListItem.h"
#include "MsnPreferences.h"
#include "StatusPictures.h"

namespace {

const rgb_color kSelectedTextColor = { 0, 0, 255, 255 };
const rgb_color kTextColor = { 0, 0, 0, 255 };
const float kRowHeight = 19;

} // namespace


ContactListItem::ContactListItem(
        Contact* c, int level, bool block, const StatusPictures* pictures, int32 display)
    : BListItem(level, false)
    , blocked(block)
    , contact(c)
    , pictures(pictures)
    , displaymethod(display)
{
}


ContactListItem::~ContactListItem()
{
}


void
ContactListItem::DrawItem(BView* owner, BRect frame, bool complete)
{
	owner->SetHighColor(IsSelected() ? kSelectedTextColor : kTextColor);

	const BBitmap* picture = NULL;
	// Blocked takes precedence over the status. Without a picture the text is still drawn, at the
	// same place.
	if (pictures != NULL)
		picture = blocked ? pictures->Blocked() : pictures->ForStatus(contact->GetStatus());
	if (picture != NULL)
		owner->DrawBitmap(picture, BPoint(frame.left - 8, frame.top + 2));

	BString text = MsnPreferences::DisplayText(
	        displaymethod, contact->GetAccount(), contact->GetNickname());
	// With frame.left at 20 the picture starts at 12 and the text at 34; the baseline is 14 below
	// the row's top.
	owner->DrawString(text.String(), BPoint(frame.left + 14, frame.top + 14));
}


void
ContactListItem::Update(BView* owner, const BFont* font)
{
	// The base class sets a height from the font, so the fixed one must be set afterwards.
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


bool
ContactListItem::IsBlocked() const
{
	return blocked;
}

/*
 * Draws one row of a conversation's participants: a picture chosen by the typing mark and, to its
 * right, the name that the display setting asks for. The setters store a value and draw nothing,
 * so the row has to be invalidated by the caller before a change is seen.
 */
#include <Bitmap.h>
#include <View.h>

#include "ChatContactListItem.h"
#include "MsnPreferences.h"
#include "StatusPictures.h"


ChatContactListItem::ChatContactListItem(
        BString acc, BString nick, const StatusPictures* pictures, int32 display)
    : BListItem(0, true)
    , istyping(false)
    , account(acc)
    , nickname(nick)
    , pictures(pictures)
    , displaymethod(display)
{
}


ChatContactListItem::~ChatContactListItem()
{
}


void
ChatContactListItem::DrawItem(BView* owner, BRect frame, bool)
{
	if (pictures != NULL) {
		const BBitmap* picture = istyping ? pictures->Typing() : pictures->Participant();
		if (picture != NULL)
			owner->DrawBitmap(picture, BPoint(frame.left, frame.top + 2));
	}

	// Settings 3 and 4 show account and nickname together, as the contact
	// list's rows do.
	BString text = MsnPreferences::DisplayText(displaymethod, account, nickname);
	if (text.Length() > 0)
		owner->DrawString(text.String(), BPoint(frame.left + 22, frame.top + 14));
}


void
ChatContactListItem::Update(BView* owner, const BFont* font)
{
	BListItem::Update(owner, font);
	// BListItem::Update sets a height taken from the font, so the fixed height has to follow it or
	// it would be overwritten.
	SetHeight(kRowHeight);
}


BString
ChatContactListItem::GetAccount() const
{
	return account;
}


BString
ChatContactListItem::GetNickname() const
{
	return nickname;
}


void
ChatContactListItem::IsTyping(bool typing)
{
	istyping = typing;
}


bool
ChatContactListItem::Typing() const
{
	return istyping;
}


void
ChatContactListItem::SetDisplay(int32 display)
{
	displaymethod = display;
}

#include <Application.h>
#include <Bitmap.h>
#include <View.h>

#include "ChatContactListItem.h"
#include "ContactListItem.h"
#include "MsnApplication.h"
#include "MsnPreferences.h"
#include "ParticipantsList.h"


ChatContactListItem::ChatContactListItem(BString acc, BString nick)
    : BListItem(0, true)
    , istyping(false)
    , account(acc)
    , nickname(nick)
{
}


ChatContactListItem::~ChatContactListItem()
{
}


void
ChatContactListItem::DrawItem(BView* owner, BRect frame, bool)
{
	int32 displaymethod = 1;
	MsnApplication* application = dynamic_cast<MsnApplication*>(be_app);
	if (application != NULL && application->GetPreferences() != NULL)
		displaymethod = application->GetPreferences()->displaymethod;

	ParticipantsList* list = dynamic_cast<ParticipantsList*>(owner);
	if (list != NULL) {
		BBitmap* picture = istyping ? list->GetTypingIcon() : list->GetIcon();
		if (picture != NULL)
			owner->DrawBitmap(picture, BPoint(frame.left, frame.top + 2));
	}

	// Settings 3 and 4 show account and nickname together, as the contact
	// list's rows do.
	BString text = ContactListItem::DisplayText(displaymethod, account, nickname);
	if (text.Length() > 0)
		owner->DrawString(text.String(), BPoint(frame.left + 22, frame.top + 14));
}


void
ChatContactListItem::Update(BView* owner, const BFont* font)
{
	BListItem::Update(owner, font);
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

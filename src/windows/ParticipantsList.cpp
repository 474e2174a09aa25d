#include <Bitmap.h>
#include <TranslationUtils.h>

#include "ChatContactListItem.h"
#include "ParticipantsList.h"


ParticipantsList::ParticipantsList(BRect frame, uint32 resizingmode, uint32 flags)
    : BListView(frame, "participantslist", B_SINGLE_SELECTION_LIST, resizingmode, flags)
    , icon()
{
	icon[0] = BTranslationUtils::GetBitmap('PNG ', 6);
	icon[1] = BTranslationUtils::GetBitmap('PNG ', 7);
}


ParticipantsList::~ParticipantsList()
{
	// The rows still here and the pictures go with the list; a row that
	// left was freed when it left.
	for (int32 i = CountItems() - 1; i >= 0; i--)
		delete RemoveItem(i);
	for (BBitmap* picture : icon)
		delete picture;
}


void
ParticipantsList::NewParticipant(BString account, BString nickname)
{
	AddItem(new ChatContactListItem(account, nickname));
}


void
ParticipantsList::RemoveParticipant(BString account)
{
	for (int32 i = 0; i < CountItems(); i++) {
		ChatContactListItem* row = ParticipantAt(i);
		if (row != NULL && row->GetAccount() == account) {
			delete RemoveItem(i);
			return;
		}
	}
}


void
ParticipantsList::TypingUser(BString account, bool typing)
{
	for (int32 i = 0; i < CountItems(); i++) {
		ChatContactListItem* row = ParticipantAt(i);
		if (row != NULL && row->GetAccount() == account) {
			row->IsTyping(typing);
			InvalidateItem(i);
		}
	}
}


BBitmap*
ParticipantsList::GetIcon()
{
	return icon[0];
}


BBitmap*
ParticipantsList::GetTypingIcon()
{
	return icon[1];
}


ChatContactListItem*
ParticipantsList::ParticipantAt(int32 index) const
{
	return static_cast<ChatContactListItem*>(ItemAt(index));
}

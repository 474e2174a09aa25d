#include "ChatContactListItem.h"
#include "ParticipantsList.h"

namespace {

// Each participant's row takes this much of the chat window, a pixel more
// than the row itself.
const float kParticipantHeight = 20;

} // namespace


ParticipantsList::ParticipantsList(BRect frame, uint32 resizingmode, uint32 flags, int32 display)
    : BListView(frame, "participantslist", B_SINGLE_SELECTION_LIST, resizingmode, flags)
    , displaymethod(display)
{
}


ParticipantsList::~ParticipantsList()
{
	// The rows still here and the pictures go with the list; a row that
	// left was freed when it left.
	for (int32 i = CountItems() - 1; i >= 0; i--)
		delete RemoveItem(i);
}


void
ParticipantsList::NewParticipant(BString account, BString nickname)
{
	AddItem(new ChatContactListItem(account, nickname, &pictures, displaymethod));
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


void
ParticipantsList::SetDisplay(int32 display)
{
	displaymethod = display;
	for (int32 i = 0; i < CountItems(); i++) {
		ParticipantAt(i)->SetDisplay(display);
		InvalidateItem(i);
	}
}


ChatContactListItem*
ParticipantsList::ParticipantAt(int32 index) const
{
	return static_cast<ChatContactListItem*>(ItemAt(index));
}


float
ParticipantsList::HeightFor(int32 count)
{
	return kParticipantHeight * count;
}

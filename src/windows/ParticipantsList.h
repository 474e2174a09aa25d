#ifndef CHIRPA_WINDOWS_PARTICIPANTSLIST_H
#define CHIRPA_WINDOWS_PARTICIPANTSLIST_H

#include <ListView.h>
#include <String.h>

#include "StatusPictures.h"

class ChatContactListItem;

// The other people in a conversation, one row each, with who is typing. It
// knows nothing of sessions: the chat window tells it who joined and left.
class ParticipantsList : public BListView {
public:
	ParticipantsList(BRect frame, uint32 resizingmode, uint32 flags, int32 display);
	virtual ~ParticipantsList() override;

	void NewParticipant(BString account, BString nickname);
	// Removes the first row with that account, if any.
	void RemoveParticipant(BString account);
	// Marks or clears every row with that account.
	void TypingUser(BString account, bool typing);

	// Shows every row as the display setting asks.
	void SetDisplay(int32 display);

	ChatContactListItem* ParticipantAt(int32 index) const;
	// The height the rows of count participants take.
	static float HeightFor(int32 count);

private:
	StatusPictures pictures;
	int32 displaymethod;
};

#endif // CHIRPA_WINDOWS_PARTICIPANTSLIST_H

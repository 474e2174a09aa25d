#ifndef CHIRPA_WINDOWS_PARTICIPANTSLIST_H
#define CHIRPA_WINDOWS_PARTICIPANTSLIST_H

#include <ListView.h>
#include <String.h>

class BBitmap;
class ChatContactListItem;

// The other people in a conversation, one row each, with who is typing. It
// knows nothing of sessions: the chat window tells it who joined and left.
class ParticipantsList : public BListView {
public:
	ParticipantsList(BRect frame, uint32 resizingmode, uint32 flags);
	virtual ~ParticipantsList() override;

	void NewParticipant(BString account, BString nickname);
	// Removes the first row with that account, if any.
	void RemoveParticipant(BString account);
	// Marks or clears every row with that account.
	void TypingUser(BString account, bool typing);

	BBitmap* GetIcon();
	BBitmap* GetTypingIcon();

	ChatContactListItem* ParticipantAt(int32 index) const;

private:
	// Entry 0 the participant picture, 1 the typing one; owned, NULL where
	// a picture could not be loaded. Entries 2 to 4 stay NULL.
	BBitmap* icon[5];
};

#endif // CHIRPA_WINDOWS_PARTICIPANTSLIST_H

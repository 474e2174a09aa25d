#ifndef CHIRPA_WINDOWS_CHATCONTACTLISTITEM_H
#define CHIRPA_WINDOWS_CHATCONTACTLISTITEM_H

#include <ListItem.h>
#include <String.h>

class BFont;
class BView;
class StatusPictures;

// One participant of a conversation: the participant or typing picture and
// the name the display setting asks for. It keeps the nickname it joined with.
class ChatContactListItem : public BListItem {
public:
	ChatContactListItem(BString acc, BString nick, const StatusPictures* pictures, int32 display);
	virtual ~ChatContactListItem() override;

	virtual void DrawItem(BView* owner, BRect frame, bool complete = false) override;
	virtual void Update(BView* owner, const BFont* font) override;

	BString GetAccount() const;
	BString GetNickname() const;
	// Sets the typing mark.
	void IsTyping(bool typing);
	bool Typing() const;
	void SetDisplay(int32 display);

	static const int32 kRowHeight = 19;

private:
	bool istyping;
	BString account;
	BString nickname;
	const StatusPictures* pictures; // not owned; the participants list's
	int32 displaymethod;
};

#endif // CHIRPA_WINDOWS_CHATCONTACTLISTITEM_H

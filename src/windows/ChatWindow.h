#ifndef CHIRPA_WINDOWS_CHATWINDOW_H
#define CHIRPA_WINDOWS_CHATWINDOW_H

#include <vector>

#include <String.h>
#include <Window.h>

class BButton;
class BScrollView;
class BTextControl;
class BTextView;
class BView;
class ContactListWindow;
class MsnChatSession;
class ParticipantsList;

// One conversation: the transcript, the input line (Enter sends) and the
// other participants with who is typing. Closing it ends the conversation.
class ChatWindow : public BWindow {
public:
	ChatWindow(MsnChatSession* session, ContactListWindow* window, BString nick);
	virtual ~ChatWindow() override;

	virtual void MessageReceived(BMessage* message) override;
	virtual bool QuitRequested() override;
	virtual void FrameResized(float width, float height) override;

	void ShowMessage(BString nickname, BString text);
	MsnChatSession* GetSession();
	// Binds the window to a newer conversation with the same contact; the
	// earlier session still reaches the window and is closed with it.
	void SetSession(MsnChatSession* session);

	// The largest input, in bytes.
	static const int32 kMaxInput = 1000;

private:
	void _Send();
	void _Relayout();
	void _ShowUndeliverable(BMessage* message);
	void _Append(const BString& entry);

	ParticipantsList* participantslist;
	BView* mainview;
	ContactListWindow* contactlistwindow; // not owned; closes this window before it goes
	MsnChatSession* msnChatSession; // not owned; the notification session's
	BTextView* textview;
	BTextControl* textcontrol;
	BScrollView* scrollview;

	// Sessions the window was bound to before msnChatSession; not owned.
	std::vector<MsnChatSession*> earliersessions;
};

#endif // CHIRPA_WINDOWS_CHATWINDOW_H

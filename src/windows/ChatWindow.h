#ifndef CHIRPA_WINDOWS_CHATWINDOW_H
#define CHIRPA_WINDOWS_CHATWINDOW_H

#include <atomic>
#include <vector>

#include <Messenger.h>
#include <Notification.h>
#include <String.h>
#include <Window.h>

#include "MsnPreferences.h"

class BButton;
class BLooper;
class BScrollView;
class History;
class BTextControl;
class BTextView;
class MsnChatSession;
class ParticipantsList;
class TransferManager;
class TransferStrip;

// One conversation: the transcript, the input line (Enter sends) and the
// other participants with who is typing. Closing it ends the conversation
// and tells the window that opened it.
class ChatWindow : public BWindow {
public:
	// With a history, the lines are recorded in it and the last lines of the
	// previous conversation with the contact are shown first.
	// With notify, a text arriving while the window is not active is also
	// shown on the desktop.
	ChatWindow(MsnChatSession* session, BLooper* owner, BString nick,
	        int32 display = MsnPreferences::kDisplayNickname, History* history = NULL,
	        bool notify = true);
	virtual ~ChatWindow() override;

	virtual void MessageReceived(BMessage* message) override;
	virtual bool QuitRequested() override;
	virtual void FrameResized(float width, float height) override;
	virtual void WindowActivated(bool active) override;

	void ShowMessage(BString nickname, BString text);
	MsnChatSession* GetSession();
	// Binds the window to a newer conversation with the same contact; the
	// earlier session still reaches the window and is closed with it.
	void SetSession(MsnChatSession* session);

	// What the desktop notification of a text shows of it, in characters.
	static const int32 kNotifiedChars = 200;
	// The largest input, in bytes.
	static const int32 kMaxInput = 1000;
	// The narrowest the window opens or can be made, in pixels.
	static constexpr float kMinWidth = 260;
	// Lines of the previous conversation shown when the window opens.
	static const int32 kPreviousLines = 5;

private:
	// Draws the user's attention: the urgency hint, and the desktop
	// notification of the conversation when that is wanted.
	void _DemandAttention(const BString& summary, const BString& body);
	void _Send(BMessage* message);
	void _Refused(const BString& text);
	void _Relayout();
	void _ShowUndeliverable(BMessage* message);
	void _Append(const BString& entry, bool earlier = false);
	void _ShowPreviousLines();
	void _Record(int32 kind, const BString& sender, const BString& nickname, const BString& text,
	        const BString& participants);
	BString _Participants() const;
	BString _OwnAccount() const;
	BString _OwnNickname() const;
	void _ChooseFile();
	void _OfferDropped(BMessage* message);
	void _Transfer(BMessage* message);
	void _TransferCommand(BMessage* message);

	ParticipantsList* participantslist;
	BMessenger opener; // the window that opened this one, told when it closes
	MsnChatSession* msnChatSession; // not owned; the notification session's
	BTextView* textview;
	BTextControl* textcontrol;
	BScrollView* scrollview;
	TransferStrip* transferstrip;
	BButton* sendfilebutton;
	TransferManager* transfers; // owned; deleted before the sessions close
	// The session invitations go out on: read by the transfers' threads.
	std::atomic<MsnChatSession*> invitationSession;
	// The notification connection is being repaired: a text typed now waits.
	bool serverDown;
	History* history; // not owned; the application's, which outlives every window
	// One conversation in the history however often the window is re-bound.
	BString conversationId;

	// Sessions the window was bound to before msnChatSession; not owned.
	std::vector<MsnChatSession*> earliersessions;

	bool notify; // show new texts on the desktop while not active
	BNotification notice; // this conversation's, replaced by each text
};

#endif // CHIRPA_WINDOWS_CHATWINDOW_H

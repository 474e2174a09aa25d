#ifndef CHIRPA_CONTACTLIST_CONTACTLISTWINDOW_H
#define CHIRPA_CONTACTLIST_CONTACTLISTWINDOW_H

#include <vector>

#include <List.h>
#include <Locker.h>
#include <String.h>
#include <Window.h>

class BMenu;
class BMenuBar;
class BMenuItem;
class BScrollView;
class ChatWindow;
class ContactListView;
class MsnChatSession;
class MsnMainSession;
class MsnMainSessionData;
class MsnPreferences;

// The signed-in user's main window: his nickname and status in the title,
// the menus of every account operation and list setting, the contact list,
// and the conversations opened from it. It owns the notification session
// from sign-in until sign-out or quit.
class ContactListWindow : public BWindow {
public:
	ContactListWindow(MsnMainSession* session);
	virtual ~ContactListWindow() override;

	virtual void MessageReceived(BMessage* message) override;
	virtual bool QuitRequested() override;

	void UpdateAppearance();
	// The first chat window whose conversation is with account, or NULL.
	ChatWindow* FindWindow(BString account);
	// Called by a chat window that is closing, on its own thread.
	void CloseWindow(ChatWindow* window);
	// Closes every chat window and waits until each has let go of its
	// conversation, so the notification session can go after it.
	void CloseWindows();

	ContactListView* GetContactListView() const;

private:
	void _BuildMenus(BMenuBar* menuBar);
	void _OpenConversation(BMessage* message);
	void _AcceptInvitation(BMessage* message);
	void _ForSelectedContact(void (MsnMainSession::*operation)(BString));
	void _ChangeSetting(int32* setting, int32 value);
	void _AskForText(const char* title, const char* label, BString text, uint32 reply);
	void _ShowContactAdded(BMessage* message);
	void _ShowProtocolLog();
	void _WatchInLog(MsnChatSession* session);
	void _AddChatWindow(ChatWindow* window);
	// The chat window, locked, if it is still open; NULL otherwise.
	ChatWindow* _LockChatWindow(ChatWindow* window);
	void _ConnectionLost(BMessage* message);
	void _SignOut(bool sendLogout);
	// Closes the open contact-added dialogs; each sends its answers first.
	void _CloseDialogs();
	// The list view and the session, in that order: the rows read the store.
	void _ReleaseSession();

	BList chatwindows; // ChatWindow*, not owned; guarded by chatwindowsLock
	BMenu* statusMenu;
	BMenuItem* m201;
	BMenuItem* m202;
	BMenuItem* m203;
	BMenuItem* m211;
	BMenuItem* m212;
	BMenuItem* m213;
	BMenuItem* m221;
	BMenuItem* m222;
	BMenuItem* m223;
	BMenuItem* m224;
	BMenuItem* m111;
	BMenuItem* m112;
	BMenuItem* m113;
	BMenuItem* m114;
	BMenuItem* m115;
	BMenuItem* m116;
	BMenuItem* m117;
	BMenuItem* m118;
	MsnMainSession* msnMainSession; // owned; deleted at sign-out and quit
	MsnPreferences* prefs; // not owned; the application's
	MsnMainSessionData* msnMainSessionData; // not owned; the session's store
	ContactListView* contactlist; // owned; deleted before the session

	// Chat windows close on their own threads while this window opens them.
	BLocker chatwindowsLock;
	// Tokens of the contact-added dialogs opened here; a dialog closes itself.
	std::vector<int32> dialogs;
	int32 logwindow; // token of the protocol log window, -1 before one is opened
};

#endif // CHIRPA_CONTACTLIST_CONTACTLISTWINDOW_H

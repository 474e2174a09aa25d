#ifndef CHIRPA_CONTACTLIST_CONTACTLISTWINDOW_H
#define CHIRPA_CONTACTLIST_CONTACTLISTWINDOW_H

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <Notification.h>
#include <String.h>
#include <Window.h>

#include "ChatWindowRegistry.h"
#include "StatusTable.h"

class BMenu;
class BMenuBar;
class BMenuItem;
class BScrollView;
class ChatWindow;
class ChirpaPreferences;
class ContactListView;
class Group;
class History;
class MsnChatSession;
class MsnMainSession;
class MsnMainSessionData;
class MsnPreferences;
class Reconnector;

// The signed-in user's main window: his nickname and status in the title,
// the menus of every account operation and list setting, the contact list,
// and the conversations opened from it. It owns the notification session
// from sign-in until sign-out or quit.
class ContactListWindow : public BWindow {
public:
	// options and history may be NULL: no history is kept or shown then.
	ContactListWindow(MsnMainSession* session, MsnPreferences* settings,
	        ChirpaPreferences* options = NULL, History* history = NULL);
	virtual ~ContactListWindow() override;

	virtual void MessageReceived(BMessage* message) override;
	virtual bool QuitRequested() override;

	void UpdateAppearance();
	// The token of the chat window whose conversation is with account, or -1.
	int32 FindWindow(BString account);
	// Closes every chat window and waits until each has let go of its
	// conversation, so the notification session can go after it.
	void CloseWindows();

	ContactListView* GetContactListView() const;

	static const int32 kSettingItemCount = 10;

private:
	void _BuildMenus(BMenuBar* menuBar);
	void _OpenConversation(BMessage* message);
	void _AcceptInvitation(BMessage* message);
	void _ForSelectedContact(void (MsnMainSession::*operation)(BString));
	void _ChangeStatus(uint32 command);
	void _ChangeSetting(uint32 command);
	void _AskForText(const char* title, const char* label, BString text, uint32 reply);
	void _NoteContactChange(BMessage* message);
	void _ShowContactAdded(BMessage* message);
	// The group whose heading is selected, or NULL (also for the online and
	// offline headings).
	::Group* _SelectedGroup() const;
	void _AskForGroupName(bool rename);
	void _GroupNameEntered(BMessage* message, bool rename);
	void _RemoveGroup();
	void _MoveToGroup(BMessage* message);
	// The "Move to group" submenu lists the groups; the group commands are
	// enabled for what is selected.
	void _UpdateGroupCommands();
	// Whether new texts are shown on the desktop ("notify_messages").
	bool _Notifying() const;
	void _ToggleNotifying();
	// Whether contacts coming online are shown on the desktop ("notify_online").
	bool _NotifyingOnline() const;
	void _ToggleNotifyingOnline();
	void _ContactCameOnline(BMessage* message);
	void _OpenConversationWith(const BString& account, const BString& nickname);
	void _ShowProtocolLog();
	void _ShowHistory();
	void _KeepHistory();
	void _WatchInLog(MsnChatSession* session);
	void _ConnectionLost(BMessage* message);
	void _Reconnected();
	// The reconnection ends; before a sign-out or the session's end.
	void _StopReconnecting();
	void _SignOut(bool sendLogout);
	// Everything a sign-out or quit ends, the session last; the number of
	// texts given up on the way.
	int32 _EndSession(bool sendLogout);
	// The alert for texts that went with the session, when there were any.
	void _TellUndelivered(int32 undelivered);
	// Closes the open contact-added dialogs; each sends its answers first.
	void _CloseDialogs();
	// The list view and the session, in that order: the rows read the store.
	void _ReleaseSession();

	ChatWindowRegistry chatwindows;
	BMenu* statusMenu;
	BMenuItem* renameGroupItem;
	BMenuItem* removeGroupItem;
	BMenu* moveMenu; // "Move to group"
	BMenuItem* notifyItem; // "Notify me of new messages"
	BMenuItem* notifyOnlineItem; // "Notify me when contacts come online"
	int32 renamingGroup; // the group the open rename dialog is for
	BMenuItem* statusItems[StatusTable::kChoiceCount]; // in the status table's order
	// The Options menu's radio items, in their table's order.
	BMenuItem* settingItems[kSettingItemCount];
	MsnMainSession* msnMainSession; // owned; deleted at sign-out and quit
	MsnPreferences* prefs; // not owned; the application's
	ChirpaPreferences* options; // not owned; the application's
	History* history; // not owned; the application's
	BMenuItem* historyItem; // File menu's "History…"
	BMenuItem* keepHistoryItem; // Options menu's "Keep conversation history"
	MsnMainSessionData* msnMainSessionData; // not owned; the session's store
	ContactListView* contactlist; // owned; deleted before the session

	// Tokens of the contact-added dialogs opened here; a dialog closes itself.
	std::vector<int32> dialogs;
	int32 logwindow; // token of the protocol log window, -1 before one is opened
	// Signs the session in again after a lost connection; a looper, started
	// here and quit before the session goes.
	Reconnector* reconnector;
	bool reconnecting; // the connection is lost and being repaired
	int32 historywindow; // token of the history window, -1 before one is opened
	// The lists of this sign-in are in: presence changes from now on are news.
	bool listSynchronised;
	// The "is online" notice of each contact shown one, and when.
	struct OnlineNotice {
		bigtime_t shown;
		std::unique_ptr<BNotification> notification;
	};
	std::unordered_map<std::string, OnlineNotice> onlineNotices;
};

#endif // CHIRPA_CONTACTLIST_CONTACTLISTWINDOW_H

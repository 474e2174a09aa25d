#include <Alert.h>
#include <AppDefs.h>
#include <Application.h>
#include <Autolock.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <Message.h>
#include <ScrollBar.h>
#include <ScrollView.h>

#include "ChatWindow.h"
#include "CommandCodes.h"
#include "ContactAddNotifyWindow.h"
#include "ContactListItem.h"
#include "ContactListView.h"
#include "ContactListWindow.h"
#include "EventCodes.h"
#include "InputWindow.h"
#include "LogWindow.h"
#include "LoginWindow.h"
#include "MsnApplication.h"
#include "MsnChatSession.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "MsnPreferences.h"

namespace {

struct StatusEntry {
	uint32 command;
	const char* code;
	const char* label;
	const char* suffix;
};

// The "Set status" menu in order, with the title suffix of each status.
const StatusEntry kStatuses[] = {
	{ kStatusOnline, "NLN", "Online", " (Online)" },
	{ kStatusAway, "AWY", "Away", " (Away)" },
	{ kStatusIdle, "IDL", "Idle", " (Idle)" },
	{ kStatusBusy, "BSY", "Busy", " (Busy)" },
	{ kStatusBeRightBack, "BRB", "Be right back", " (Be right back)" },
	{ kStatusOnThePhone, "PHN", "On the phone", " (On the phone)" },
	{ kStatusOutForLunch, "LUN", "Out for lunch", " (Lunch)" },
	{ kStatusHidden, "HDN", "Hidden", " (Hidden)" },
};

const int32 kStatusCount = sizeof(kStatuses) / sizeof(kStatuses[0]);


BMenuItem*
AddItem(BMenu* menu, const char* label, uint32 command)
{
	BMenuItem* item = new BMenuItem(label, new BMessage(command));
	menu->AddItem(item);
	return item;
}


// Marks item, or clears the menu's mark when there is none to set.
void
MarkOnly(BMenu* menu, BMenuItem* item)
{
	if (item != NULL) {
		item->SetMarked(true);
		return;
	}
	for (int32 i = 0; i < menu->CountItems(); i++)
		menu->ItemAt(i)->SetMarked(false);
}

} // namespace


ContactListWindow::ContactListWindow(MsnMainSession* session)
    : BWindow(BRect(200, 100, 400, 300), "Contactlist", B_DOCUMENT_WINDOW, B_ASYNCHRONOUS_CONTROLS,
            B_CURRENT_WORKSPACE)
    , statusMenu(NULL)
    , msnMainSession(session)
    , prefs(static_cast<MsnApplication*>(be_app)->GetPreferences())
    , msnMainSessionData(session->GetSessionData())
    , contactlist(NULL)
    , logwindow(-1)
{
	msnMainSession->Subscribe(this);
	msnMainSessionData->Subscribe(this);

	BMenuBar* menuBar = new BMenuBar(BRect(), "menuBar");
	_BuildMenus(menuBar);
	AddChild(menuBar);

	BRect frame = Bounds();
	frame.right -= B_V_SCROLL_BAR_WIDTH;
	frame.top += menuBar->Bounds().Height() + 1;
	contactlist = new ContactListView(frame, msnMainSessionData);
	BScrollView* scrollview = new BScrollView("scrollview", contactlist, B_FOLLOW_ALL_SIDES,
	        B_WILL_DRAW | B_FULL_UPDATE_ON_RESIZE, false, true, B_NO_BORDER);
	AddChild(scrollview);

	SetSizeLimits(100, 60000, 200, 60000);
	UpdateAppearance();
}


ContactListWindow::~ContactListWindow()
{
	_ReleaseSession();
}


void
ContactListWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
	case kSignOut:
	case kSignedOutElsewhere:
		_SignOut(true);
		break;
	case kConnectionLost:
		_ConnectionLost(message);
		break;
	case kStatusOnline:
	case kStatusAway:
	case kStatusIdle:
	case kStatusBusy:
	case kStatusBeRightBack:
	case kStatusOnThePhone:
	case kStatusOutForLunch:
	case kStatusHidden:
		for (const StatusEntry& status : kStatuses) {
			if (status.command == message->what)
				msnMainSession->ChangeStatus(status.code);
		}
		break;
	case kChangeNickname:
		_AskForText("Change nickname", "New nickname", msnMainSessionData->GetNickname(),
		        kNicknameEntered);
		break;
	case kNicknameEntered:
		msnMainSession->ChangeNickname(message->FindString("Text"));
		break;
	case kAddContact:
		_AskForText("Add contact", "Account", "", kAccountEntered);
		break;
	case kAccountEntered:
		msnMainSession->AddContact(message->FindString("Text"));
		break;
	case kBlockContact:
		_ForSelectedContact(&MsnMainSession::BlockContact);
		break;
	case kUnblockContact:
		_ForSelectedContact(&MsnMainSession::UnblockContact);
		break;
	case kRemoveContact:
		_ForSelectedContact(&MsnMainSession::DeleteContact);
		break;
	case kGroupNone:
		_ChangeSetting(&prefs->groupmethod, 1);
		break;
	case kGroupMsn:
		_ChangeSetting(&prefs->groupmethod, 2);
		break;
	case kGroupOnline:
		_ChangeSetting(&prefs->groupmethod, 3);
		break;
	case kSortStatus:
		_ChangeSetting(&prefs->sortmethod, 1);
		break;
	case kSortAccount:
		_ChangeSetting(&prefs->sortmethod, 2);
		break;
	case kSortNickname:
		_ChangeSetting(&prefs->sortmethod, 3);
		break;
	case kShowNickname:
		_ChangeSetting(&prefs->displaymethod, 1);
		break;
	case kShowAccount:
		_ChangeSetting(&prefs->displaymethod, 2);
		break;
	case kShowAccountNickname:
		_ChangeSetting(&prefs->displaymethod, 3);
		break;
	case kShowNicknameAccount:
		_ChangeSetting(&prefs->displaymethod, 4);
		break;
	case kContactInvoked:
		_OpenConversation(message);
		break;
	case kShowProtocolLog:
		_ShowProtocolLog();
		break;
	case B_ABOUT_REQUESTED:
		be_app->PostMessage(message);
		break;
	case kStatusChanged:
	case kNicknameChanged:
		UpdateAppearance();
		break;
	case kGroupAdded:
		contactlist->Rebuild();
		break;
	case kContactChanged:
	case kForwardListAdded:
	case kForwardListRemoved:
	case kBlockListAdded:
	case kBlockListRemoved: {
		void* contact = NULL;
		if (message->FindPointer("Contact", &contact) == B_OK && contact != NULL)
			contactlist->RefreshContact(static_cast<Contact*>(contact));
		break;
	}
	case kAddedByContact:
		_ShowContactAdded(message);
		break;
	case kChatInvitationAccepted:
		_AcceptInvitation(message);
		break;
	default:
		BWindow::MessageReceived(message);
		break;
	}
}


bool
ContactListWindow::QuitRequested()
{
	be_app->PostMessage(B_QUIT_REQUESTED);
	// No sign-out from here, but nothing may still use the session when the
	// destructor deletes it.
	_CloseDialogs();
	CloseWindows();
	return true;
}


void
ContactListWindow::UpdateAppearance()
{
	BMenuItem* groupItems[] = { m201, m202, m203 };
	int32 group = prefs->groupmethod;
	MarkOnly(m201->Menu(), group >= 1 && group <= 3 ? groupItems[group - 1] : NULL);

	BMenuItem* sortItems[] = { m213, m211, m212 };
	int32 sort = prefs->sortmethod;
	MarkOnly(m211->Menu(), sort >= 1 && sort <= 3 ? sortItems[sort - 1] : NULL);

	BMenuItem* displayItems[] = { m222, m221, m223, m224 };
	int32 display = prefs->displaymethod;
	MarkOnly(m221->Menu(), display >= 1 && display <= 4 ? displayItems[display - 1] : NULL);

	BString status = msnMainSessionData->GetStatus();
	BString title = msnMainSessionData->GetNickname();
	BMenuItem* statusItems[] = { m111, m112, m113, m114, m115, m116, m117, m118 };
	BMenuItem* marked = NULL;
	for (int32 i = 0; i < kStatusCount; i++) {
		if (status == kStatuses[i].code) {
			marked = statusItems[i];
			title << kStatuses[i].suffix;
		}
	}
	MarkOnly(statusMenu, marked);
	SetTitle(title.String());
}


ChatWindow*
ContactListWindow::FindWindow(BString account)
{
	BAutolock lock(chatwindowsLock);
	for (int32 i = 0; i < chatwindows.CountItems(); i++) {
		ChatWindow* window = static_cast<ChatWindow*>(chatwindows.ItemAt(i));
		MsnChatSession* session = window->GetSession();
		if (session != NULL && session->GetAccount() == account)
			return window;
	}
	return NULL;
}


void
ContactListWindow::CloseWindow(ChatWindow* window)
{
	BAutolock lock(chatwindowsLock);
	chatwindows.RemoveItem(window);
}


void
ContactListWindow::CloseWindows()
{
	for (;;) {
		int32 token;
		{
			BAutolock lock(chatwindowsLock);
			ChatWindow* window = static_cast<ChatWindow*>(chatwindows.RemoveItem((int32)0));
			if (window == NULL)
				break;
			// Alive: a chat window leaves the list before it goes.
			token = window->Token();
		}
		// Locked, the window is between two messages; having run its
		// QuitRequested here, it no longer touches its conversation.
		ChatWindow* window = dynamic_cast<ChatWindow*>(BLooper::LockLooper(token));
		if (window == NULL)
			continue; // it closed on its own meanwhile
		if (window->QuitRequested())
			window->Quit();
		else
			window->Unlock();
	}
}


ContactListView*
ContactListWindow::GetContactListView() const
{
	return contactlist;
}


void
ContactListWindow::_BuildMenus(BMenuBar* menuBar)
{
	BMenu* file = new BMenu("File");
	AddItem(file, "Sign out", kSignOut);
	file->AddSeparatorItem();
	AddItem(file, "Quit", B_QUIT_REQUESTED);
	menuBar->AddItem(file);

	BMenu* actions = new BMenu("Actions");
	statusMenu = new BMenu("Set status");
	statusMenu->SetRadioMode(true);
	BMenuItem** statusItems[] = { &m111, &m112, &m113, &m114, &m115, &m116, &m117, &m118 };
	for (int32 i = 0; i < kStatusCount; i++)
		*statusItems[i] = AddItem(statusMenu, kStatuses[i].label, kStatuses[i].command);
	actions->AddItem(statusMenu);
	AddItem(actions, "Change nickname", kChangeNickname);
	actions->AddSeparatorItem();
	AddItem(actions, "Add contact", kAddContact);
	AddItem(actions, "Block contact", kBlockContact);
	AddItem(actions, "Unblock contact", kUnblockContact);
	AddItem(actions, "Remove contact", kRemoveContact);
	menuBar->AddItem(actions);

	BMenu* options = new BMenu("Options");
	BMenu* grouping = new BMenu("Group contacts");
	grouping->SetRadioMode(true);
	m201 = AddItem(grouping, "No groups", kGroupNone);
	m202 = AddItem(grouping, "Msn groups", kGroupMsn);
	m203 = AddItem(grouping, "Online / offline", kGroupOnline);
	options->AddItem(grouping);
	BMenu* sorting = new BMenu("Sort contacts by");
	sorting->SetRadioMode(true);
	m211 = AddItem(sorting, "Account", kSortAccount);
	m212 = AddItem(sorting, "Nickname", kSortNickname);
	m213 = AddItem(sorting, "Status", kSortStatus);
	options->AddItem(sorting);
	BMenu* display = new BMenu("Show contacts by");
	display->SetRadioMode(true);
	m221 = AddItem(display, "Account", kShowAccount);
	m222 = AddItem(display, "Nickname", kShowNickname);
	m223 = AddItem(display, "Account <Nickname>", kShowAccountNickname);
	m224 = AddItem(display, "Nickname <Account>", kShowNicknameAccount);
	options->AddItem(display);
	menuBar->AddItem(options);

	BMenu* help = new BMenu("Help");
	AddItem(help, "Protocol log", kShowProtocolLog);
	help->AddSeparatorItem();
	AddItem(help, "About", B_ABOUT_REQUESTED);
	menuBar->AddItem(help);
}


void
ContactListWindow::_OpenConversation(BMessage* message)
{
	int32 index = -1;
	if (message->FindInt32("index", &index) != B_OK || index < 0)
		return;
	ContactListItem* row = dynamic_cast<ContactListItem*>(contactlist->ItemAt(index));
	if (row == NULL)
		return; // a heading

	BString account = row->GetAccount();
	BString nickname = row->GetNickname();
	ChatWindow* window = FindWindow(account);
	if (window != NULL) {
		if (ChatWindow* open = _LockChatWindow(window)) {
			open->Activate(true);
			open->Unlock();
		}
		return;
	}

	MsnChatSession* session = new MsnChatSession(account, nickname, msnMainSession);
	_WatchInLog(session);
	window = new ChatWindow(session, this, nickname);
	_AddChatWindow(window);
	session->Invite(account);
}


void
ContactListWindow::_AcceptInvitation(BMessage* message)
{
	void* pointer = NULL;
	if (message->FindPointer("session", &pointer) != B_OK || pointer == NULL)
		return;
	MsnChatSession* session = static_cast<MsnChatSession*>(pointer);
	_WatchInLog(session);

	ChatWindow* window = FindWindow(session->GetAccount());
	if (window != NULL) {
		// Serialised with the window's own handlers by its lock.
		if (ChatWindow* open = _LockChatWindow(window)) {
			open->SetSession(session);
			open->Unlock();
		}
		return;
	}
	_AddChatWindow(new ChatWindow(session, this, session->GetNickname()));
}


ChatWindow*
ContactListWindow::_LockChatWindow(ChatWindow* window)
{
	// By token: waiting for the lock lets the window run on, and it may
	// close meanwhile; locked, it stays.
	int32 token;
	{
		BAutolock lock(chatwindowsLock);
		if (!chatwindows.HasItem(window))
			return NULL;
		token = window->Token();
	}
	BLooper* looper = BLooper::LockLooper(token);
	ChatWindow* locked = dynamic_cast<ChatWindow*>(looper);
	if (locked == NULL && looper != NULL)
		looper->Unlock();
	return locked;
}


void
ContactListWindow::_AddChatWindow(ChatWindow* window)
{
	{
		BAutolock lock(chatwindowsLock);
		chatwindows.AddItem(window);
	}
	window->Show();
}


void
ContactListWindow::_ForSelectedContact(void (MsnMainSession::*operation)(BString))
{
	for (int32 i = 0;; i++) {
		int32 index = contactlist->FullListCurrentSelection(i);
		if (index < 0)
			break;
		ContactListItem* row = dynamic_cast<ContactListItem*>(contactlist->FullListItemAt(index));
		if (row != NULL)
			(msnMainSession->*operation)(row->GetAccount());
	}
}


void
ContactListWindow::_ChangeSetting(int32* setting, int32 value)
{
	// Kept in memory; the settings file gets it at the next save.
	*setting = value;
	contactlist->LoadPreferences();
}


void
ContactListWindow::_AskForText(const char* title, const char* label, BString text, uint32 reply)
{
	// The dialog shows itself and closes itself.
	new InputWindow(title, label, text, this, reply);
}


void
ContactListWindow::_ShowContactAdded(BMessage* message)
{
	ContactAddNotifyWindow* dialog = new ContactAddNotifyWindow(
	        message->FindString("Account"), msnMainSession, msnMainSessionData);
	dialogs.push_back(dialog->Token());
	dialog->Show();
}


void
ContactListWindow::_ShowProtocolLog()
{
	BLooper* looper = logwindow >= 0 ? BLooper::LockLooper(logwindow) : NULL;
	if (LogWindow* open = dynamic_cast<LogWindow*>(looper)) {
		open->Activate(true);
		open->Unlock();
		return;
	}
	if (looper != NULL)
		looper->Unlock();

	// From now on the log shows the notification session and every
	// conversation, those already open included.
	LogWindow* window = new LogWindow(msnMainSession);
	logwindow = window->Token();
	{
		BAutolock lock(chatwindowsLock);
		for (int32 i = 0; i < chatwindows.CountItems(); i++) {
			MsnChatSession* session = static_cast<ChatWindow*>(chatwindows.ItemAt(i))->GetSession();
			if (session != NULL)
				session->Watch(window);
		}
	}
	window->Show();
}


void
ContactListWindow::_WatchInLog(MsnChatSession* session)
{
	if (logwindow < 0)
		return;
	BLooper* looper = BLooper::LockLooper(logwindow);
	if (looper == NULL)
		return;
	// Watch, not Subscribe: the events held for the chat window stay its own.
	session->Watch(looper);
	looper->Unlock();
}


void
ContactListWindow::_ConnectionLost(BMessage* message)
{
	void* session = NULL;
	message->FindPointer("session", &session);
	if (session != NULL && session != static_cast<MsnSession*>(msnMainSession))
		return;
	BAlert* alert = new BAlert("Connection lost", "The connection to the server was lost.", "Ok",
	        NULL, NULL, B_WIDTH_AS_USUAL, B_STOP_ALERT);
	alert->Go();
	_SignOut(false);
}


void
ContactListWindow::_SignOut(bool sendLogout)
{
	// The dialogs answer while the session can still send.
	_CloseDialogs();
	if (sendLogout)
		msnMainSession->Logout();
	CloseWindows();
	Hide();
	_ReleaseSession();

	MsnMainSession* session = new MsnMainSession();
	LoginWindow* login = new LoginWindow(session);
	login->Show();
	Quit();
}


void
ContactListWindow::_CloseDialogs()
{
	for (int32 token : dialogs) {
		BLooper* dialog = BLooper::LockLooper(token);
		if (dialog == NULL)
			continue;
		if (dialog->QuitRequested())
			dialog->Quit();
		else
			dialog->Unlock();
	}
	dialogs.clear();
}


void
ContactListWindow::_ReleaseSession()
{
	delete contactlist;
	contactlist = NULL;
	delete msnMainSession;
	msnMainSession = NULL;
	msnMainSessionData = NULL;
}

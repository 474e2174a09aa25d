/*
 * Runs the signed-in main window: it turns menu commands into calls on the session and
 * preferences, and turns the events of the session and its data store into updates of the contact
 * list, the title and the open chat windows. Control comes in through MessageReceived, which hands
 * each command to a helper; entries made in dialogs return the same way, as later messages.
 * Windows opened from here are remembered by looper token rather than pointer, because they run in
 * their own threads and may close at any time. Teardown has a fixed order: reconnector, dialogs,
 * chat windows, conversations, then the list and the session, whose data the list reads.
 */
#include <cstring>

#include <Alert.h>
#include <AppDefs.h>
#include <Application.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <Message.h>
#include <OS.h>
#include <ScrollBar.h>
#include <ScrollView.h>

#include "ChatWindow.h"
#include "ChirpaPreferences.h"
#include "CommandCodes.h"
#include "Contact.h"
#include "ContactAddNotifyWindow.h"
#include "ContactListItem.h"
#include "ContactListView.h"
#include "ContactListWindow.h"
#include "EventCodes.h"
#include "Group.h"
#include "GroupListItem.h"
#include "History.h"
#include "HistoryWindow.h"
#include "InputWindow.h"
#include "LogWindow.h"
#include "MsnChatSession.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "MsnPreferences.h"
#include "Reconnector.h"
#include "StatusTable.h"

namespace {

// The three radio menus of the Options menu, each item naming the list
// setting it chooses and the value it gives it.
struct SettingChoice {
	// Rows with the same menu title must stand next to each other: a change of title between
	// neighbours is what starts a new menu, both when the menus are built and when their marks are
	// cleared.
	const char* menu;
	const char* label;
	uint32 command;
	// A pointer to member, so one loop can read or write whichever preference the row is about, as
	// prefs->*setting.
	int32 MsnPreferences::*setting;
	int32 value;
};

// A row's position is also its index in settingItems, so the order here is the order in the menus.
// The titles form runs of three, three and four rows, giving three menus.
const SettingChoice kSettingChoices[] = {
	{ "Group contacts", "No groups", kGroupNone, &MsnPreferences::groupmethod,
	        MsnPreferences::kGroupingNone },
	{ "Group contacts", "Msn groups", kGroupMsn, &MsnPreferences::groupmethod,
	        MsnPreferences::kGroupingMsn },
	{ "Group contacts", "Online / offline", kGroupOnline, &MsnPreferences::groupmethod,
	        MsnPreferences::kGroupingOnline },
	{ "Sort contacts by", "Account", kSortAccount, &MsnPreferences::sortmethod,
	        MsnPreferences::kSortingAccount },
	{ "Sort contacts by", "Nickname", kSortNickname, &MsnPreferences::sortmethod,
	        MsnPreferences::kSortingNickname },
	{ "Sort contacts by", "Status", kSortStatus, &MsnPreferences::sortmethod,
	        MsnPreferences::kSortingStatus },
	{ "Show contacts by", "Account", kShowAccount, &MsnPreferences::displaymethod,
	        MsnPreferences::kDisplayAccount },
	{ "Show contacts by", "Nickname", kShowNickname, &MsnPreferences::displaymethod,
	        MsnPreferences::kDisplayNickname },
	{ "Show contacts by", "Account <Nickname>", kShowAccountNickname,
	        &MsnPreferences::displaymethod, MsnPreferences::kDisplayAccountNickname },
	{ "Show contacts by", "Nickname <Account>", kShowNicknameAccount,
	        &MsnPreferences::displaymethod, MsnPreferences::kDisplayNicknameAccount },
};

const char* const kGroupNameTooLong = "The group name is too long.";

const int32 kSettingChoiceCount = sizeof(kSettingChoices) / sizeof(kSettingChoices[0]);
// settingItems is filled and read by table position, so a row added here needs the class's
// constant raised with it; otherwise the build stops.
static_assert(kSettingChoiceCount == ContactListWindow::kSettingItemCount);


// The menu owns the item and the item owns its message, so the returned pointer is only for
// marking or enabling the item later and must not be deleted by the caller.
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
	// Marking one item clears its siblings only because the menus passed here are in radio mode.
	// Radio mode offers no way to have nothing marked, hence the loop below for NULL.
	if (item != NULL) {
		item->SetMarked(true);
		return;
	}
	for (int32 i = 0; i < menu->CountItems(); i++)
		menu->ItemAt(i)->SetMarked(false);
}


// Brings the window with that token to the front when it is still open and
// of that class.
template<class WindowClass>
bool
ActivateIfOpen(int32 token)
{
	// A negative token means no such window was opened yet. LockLooper fails for a looper that has
	// gone, so a stale token is harmless, and the lock keeps the window alive through the cast and
	// the activation.
	BLooper* looper = token >= 0 ? BLooper::LockLooper(token) : NULL;
	if (looper == NULL)
		return false;
	WindowClass* open = dynamic_cast<WindowClass*>(looper);
	if (open != NULL)
		open->Activate(true);
	looper->Unlock();
	return open != NULL;
}

} // namespace


// Builds the menus before the list, and both before the two update calls at the end, which mark
// menu items and read the list's selection. The session passed in is deleted by _ReleaseSession,
// so the window owns it from here on.
ContactListWindow::ContactListWindow(MsnMainSession* session, MsnPreferences* settings,
        ChirpaPreferences* options, History* history)
    : BWindow(BRect(200, 100, 400, 300), "Contactlist", B_DOCUMENT_WINDOW, B_ASYNCHRONOUS_CONTROLS,
            B_CURRENT_WORKSPACE)
    , statusMenu(NULL)
    , renameGroupItem(NULL)
    , removeGroupItem(NULL)
    , moveMenu(NULL)
    , notifyItem(NULL)
    , notifyOnlineItem(NULL)
    , renamingGroup(-1)
    , msnMainSession(session)
    , prefs(settings)
    , options(options)
    , history(history)
    , historyItem(NULL)
    , keepHistoryItem(NULL)
    , msnMainSessionData(session->GetSessionData())
    , contactlist(NULL)
    , logwindow(-1)
    , reconnector(new Reconnector(session))
    , reconnecting(false)
    , historywindow(-1)
    , listSynchronised(false)
{
	// Messages posted to the window before it is first shown wait in its queue, so no handler runs
	// while the menus and the list are still to be made.
	msnMainSession->Subscribe(this);
	msnMainSessionData->Subscribe(this);
	reconnector->Run();

	BMenuBar* menuBar = new BMenuBar(BRect(), "menuBar");
	_BuildMenus(menuBar);
	AddChild(menuBar);

	BRect frame = Bounds();
	// The scroll view wraps itself around the list and adds the bar outside it, so the list gives
	// up that width beforehand.
	frame.right -= B_V_SCROLL_BAR_WIDTH;
	// The bar takes its real height only once it is attached, so this must follow AddChild.
	// Height() is bottom minus top, one less than the pixel rows covered: a bar from 0 to 18 has
	// height 18, and the list starts at 19.
	frame.top += menuBar->Bounds().Height() + 1;
	contactlist = new ContactListView(frame, msnMainSessionData, prefs);
	BScrollView* scrollview = new BScrollView("scrollview", contactlist, B_FOLLOW_ALL_SIDES,
	        B_WILL_DRAW | B_FULL_UPDATE_ON_RESIZE, false, true, B_NO_BORDER);
	AddChild(scrollview);

	SetSizeLimits(100, 60000, 200, 60000);
	UpdateAppearance();
	_UpdateGroupCommands();
}


ContactListWindow::~ContactListWindow()
{
	// After a sign-out or a quit the session is already released; the pointers are NULL then and
	// this second call does nothing.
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
	case kReconnected:
		_Reconnected();
		break;
	case kAuthenticationFailed:
		// A new sign-in refused, or the server ending this one (731, 911):
		// the session is over either way, and the login window asks again.
		_StopReconnecting();
		(new BAlert("failed", MsnMainSession::kAuthenticationFailedText, "Ok", NULL, NULL,
		         B_WIDTH_AS_USUAL, B_STOP_ALERT))
		        ->Go();
		_SignOut(false);
		break;
	case kStatusOnline:
	case kStatusAway:
	case kStatusIdle:
	case kStatusBusy:
	case kStatusBeRightBack:
	case kStatusOnThePhone:
	case kStatusOutForLunch:
	case kStatusHidden:
		_ChangeStatus(message->what);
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
	case kGroupMsn:
	case kGroupOnline:
	case kSortStatus:
	case kSortAccount:
	case kSortNickname:
	case kShowNickname:
	case kShowAccount:
	case kShowAccountNickname:
	case kShowNicknameAccount:
		_ChangeSetting(message->what);
		break;
	case kContactInvoked:
		_OpenConversation(message);
		break;
	case kShowProtocolLog:
		_ShowProtocolLog();
		break;
	case kShowHistory:
		_ShowHistory();
		break;
	case kNotifyMessages:
		_ToggleNotifying();
		break;
	case kNotifyOnline:
		_ToggleNotifyingOnline();
		break;
	case kListSynchronised:
		// Until this arrives, contacts reported online are those of the sign-in itself and raise
		// no notice. _ConnectionLost clears the flag, so a new sign-in is quiet in the same way.
		listSynchronised = true;
		break;
	case kContactCameOnline:
		_ContactCameOnline(message);
		break;
	case kOnlineNoticeActivated: {
		BString account = message->FindString("account");
		Contact* contact = msnMainSessionData->FindContact(account);
		// The contact may have left the lists between the notice and the click on it.
		if (contact != NULL)
			_OpenConversationWith(account, contact->GetNickname());
		break;
	}
	case kKeepHistory:
		_KeepHistory();
		break;
	case B_ABOUT_REQUESTED:
		be_app->PostMessage(message);
		break;
	case kStatusChanged:
	case kNicknameChanged:
		UpdateAppearance();
		break;
	case kGroupAdded:
	case kGroupChanged:
	case kGroupRemoved:
		// The rebuild comes first, since the group commands are worked out from the list's
		// selection and the selected row may be gone afterwards.
		contactlist->Rebuild();
		_UpdateGroupCommands();
		break;
	case kContactSelected:
		_UpdateGroupCommands();
		break;
	case kAddGroup:
		_AskForGroupName(false);
		break;
	case kRenameGroup:
		_AskForGroupName(true);
		break;
	case kGroupNameEntered:
		_GroupNameEntered(message, false);
		break;
	case kGroupRenameEntered:
		_GroupNameEntered(message, true);
		break;
	case kRemoveGroup:
		_RemoveGroup();
		break;
	case kMoveToGroup:
		_MoveToGroup(message);
		break;
	case kContactListed:
		// Only the forward and block lists show in the view.
		if ((message->GetInt32("lists", 0)
		            & (MsnMainSessionData::kForwardList | MsnMainSessionData::kBlockList))
		        != 0) {
			_NoteContactChange(message);
		}
		break;
	case kContactChanged:
	case kForwardListRemoved:
	case kBlockListRemoved:
		_NoteContactChange(message);
		break;
	case kApplyListChanges:
		contactlist->ApplyChanges();
		break;
	case kAddedByContact:
		_ShowContactAdded(message);
		break;
	case kChatInvitationAccepted:
		_AcceptInvitation(message);
		break;
	case kChatWindowClosed: {
		int32 window = -1;
		if (message->FindInt32("window", &window) == B_OK)
			chatwindows.Remove(window);
		break;
	}
	default:
		BWindow::MessageReceived(message);
		break;
	}
}


bool
ContactListWindow::QuitRequested()
{
	// No sign-out from here, but the user hears of the texts given up as at
	// one, before the application quits (then no alert can be shown). The
	// session has ended by then: no connection waits on the answer.
	int32 undelivered = msnMainSession != NULL ? _EndSession(false) : 0;
	_TellUndelivered(undelivered);
	// Posted after the alert has been answered, as the application may close everything once it
	// handles this.
	be_app->PostMessage(B_QUIT_REQUESTED);
	return true;
}


void
ContactListWindow::UpdateAppearance()
{
	for (int32 i = 0; i < kSettingChoiceCount; i++) {
		// A value no item has clears its menu's mark.
		const SettingChoice& choice = kSettingChoices[i];
		// At the first row of each menu the old mark is cleared, before any row of that menu is
		// compared. For example, row 3 opens "Sort contacts by" because row 2 still belongs to
		// "Group contacts".
		if (i == 0 || std::strcmp(choice.menu, kSettingChoices[i - 1].menu) != 0)
			MarkOnly(settingItems[i]->Menu(), NULL);
		if (prefs->*choice.setting == choice.value)
			MarkOnly(settingItems[i]->Menu(), settingItems[i]);
	}

	BString status = msnMainSessionData->GetStatus();
	BString title = msnMainSessionData->GetNickname();
	const StatusInfo* choices = StatusTable::Choices();
	BMenuItem* marked = NULL;
	for (int32 i = 0; i < StatusTable::kChoiceCount; i++) {
		// statusItems was filled in the order of StatusTable::Choices, so one index serves both. A
		// status that is not among the choices leaves marked NULL, which clears the menu, and adds
		// no suffix to the title.
		if (status == choices[i].code) {
			marked = statusItems[i];
			if (!reconnecting)
				title << choices[i].suffix;
		}
	}
	if (reconnecting)
		title << " (Reconnecting…)";
	MarkOnly(statusMenu, marked);
	SetTitle(title.String());
}


// Returns the token of the chat window for account, or -1. Lock hands the window back locked, so
// it has to be unlocked on the way out; the token stays usable afterwards even if the window
// closes.
int32
ContactListWindow::FindWindow(BString account)
{
	// A window that has gone counts as closed even before its message comes.
	ChatWindow* window = chatwindows.Lock(account);
	if (window == NULL)
		return -1;
	int32 token = window->Token();
	window->Unlock();
	return token;
}


void
ContactListWindow::CloseWindows()
{
	chatwindows.CloseAll();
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
	historyItem = AddItem(file, "History\xE2\x80\xA6", kShowHistory);
	AddItem(file, "Sign out", kSignOut);
	file->AddSeparatorItem();
	AddItem(file, "Quit", B_QUIT_REQUESTED);
	menuBar->AddItem(file);

	BMenu* actions = new BMenu("Actions");
	statusMenu = new BMenu("Set status");
	statusMenu->SetRadioMode(true);
	const StatusInfo* choices = StatusTable::Choices();
	// kStatusCommands runs parallel to the table of choices: entry i is the command for choice i,
	// and _ChangeStatus relies on the same pairing to get back from command to status code.
	for (int32 i = 0; i < StatusTable::kChoiceCount; i++)
		statusItems[i] = AddItem(statusMenu, choices[i].label, kStatusCommands[i]);
	actions->AddItem(statusMenu);
	AddItem(actions, "Change nickname", kChangeNickname);
	actions->AddSeparatorItem();
	AddItem(actions, "Add contact", kAddContact);
	AddItem(actions, "Block contact", kBlockContact);
	AddItem(actions, "Unblock contact", kUnblockContact);
	AddItem(actions, "Remove contact", kRemoveContact);
	actions->AddSeparatorItem();
	AddItem(actions, "Add group\xe2\x80\xa6", kAddGroup);
	renameGroupItem = AddItem(actions, "Rename group\xe2\x80\xa6", kRenameGroup);
	removeGroupItem = AddItem(actions, "Remove group", kRemoveGroup);
	moveMenu = new BMenu("Move to group");
	actions->AddItem(moveMenu);
	menuBar->AddItem(actions);

	// This local menu hides the options member for the rest of the method; the stored settings are
	// still reached through _Notifying and _NotifyingOnline.
	BMenu* options = new BMenu("Options");
	BMenu* radio = NULL;
	for (int32 i = 0; i < kSettingChoiceCount; i++) {
		const SettingChoice& choice = kSettingChoices[i];
		// A new title closes the menu being filled and starts the next one.
		if (i == 0 || std::strcmp(choice.menu, kSettingChoices[i - 1].menu) != 0) {
			if (radio != NULL)
				options->AddItem(radio);
			radio = new BMenu(choice.menu);
			radio->SetRadioMode(true);
		}
		settingItems[i] = AddItem(radio, choice.label, choice.command);
	}
	// The loop attaches a menu only when the next one begins, so the last is still loose here.
	options->AddItem(radio);
	options->AddSeparatorItem();
	notifyItem = AddItem(options, "Notify me of new messages", kNotifyMessages);
	notifyItem->SetMarked(_Notifying());
	notifyOnlineItem = AddItem(options, "Notify me when contacts come online", kNotifyOnline);
	notifyOnlineItem->SetMarked(_NotifyingOnline());
	keepHistoryItem = AddItem(options, "Keep conversation history", kKeepHistory);
	// Without a history object the choice is greyed out and unmarked; the History item in the File
	// menu is available only while history is being kept.
	bool keeping = history != NULL && history->IsEnabled();
	keepHistoryItem->SetMarked(keeping);
	keepHistoryItem->SetEnabled(history != NULL);
	historyItem->SetEnabled(keeping);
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
	// The index of an invoked row counts visible rows, so ItemAt is right here, while the
	// selection methods need FullListItemAt. With a collapsed heading holding three contacts, the
	// next heading is visible row 1 but full-list row 4.
	ContactListItem* row = dynamic_cast<ContactListItem*>(contactlist->ItemAt(index));
	if (row == NULL)
		return; // a heading

	_OpenConversationWith(row->GetAccount(), row->GetNickname());
}


void
ContactListWindow::_OpenConversationWith(const BString& account, const BString& nickname)
{
	// One window per account: an open one is brought forward instead of starting a second
	// conversation.
	if (ChatWindow* open = chatwindows.Lock(account)) {
		open->Activate(true);
		open->Unlock();
		return;
	}

	MsnChatSession* session = new MsnChatSession(account, nickname, msnMainSession);
	_WatchInLog(session);
	chatwindows.Add(
	        new ChatWindow(session, this, nickname, prefs->displaymethod, history, _Notifying()),
	        account);
	// Inviting comes last, once the log and the chat window are both attached to the session, so
	// neither has to catch up on what the invitation sets off.
	session->Invite(account);
}


void
ContactListWindow::_AcceptInvitation(BMessage* message)
{
	// The message carries the session as a bare pointer. It goes either to the chat window already
	// open for the account, which takes it as its new session, or to a new window.
	void* pointer = NULL;
	if (message->FindPointer("session", &pointer) != B_OK || pointer == NULL)
		return;
	MsnChatSession* session = static_cast<MsnChatSession*>(pointer);
	_WatchInLog(session);

	// Serialised with the window's own handlers by its lock.
	if (ChatWindow* open = chatwindows.Lock(session->GetAccount())) {
		open->SetSession(session);
		open->Unlock();
		return;
	}
	chatwindows.Add(new ChatWindow(session, this, session->GetNickname(), prefs->displaymethod,
	                        history, _Notifying()),
	        session->GetAccount());
	// Opened by the other side: the user may not be looking.
	if (ChatWindow* opened = chatwindows.Lock(session->GetAccount())) {
		opened->PostMessage(kChatInvited);
		opened->Unlock();
	}
}


// Calls operation on the session once for each selected contact row, passing the account. Selected
// headings are skipped.
void
ContactListWindow::_ForSelectedContact(void (MsnMainSession::*operation)(BString))
{
	for (int32 i = 0;; i++) {
		// Asks for the i-th selected row; a negative index means there are no more. The loop
		// relies on the operations not changing the selection while it runs.
		int32 index = contactlist->FullListCurrentSelection(i);
		if (index < 0)
			break;
		ContactListItem* row = dynamic_cast<ContactListItem*>(contactlist->FullListItemAt(index));
		if (row != NULL)
			(msnMainSession->*operation)(row->GetAccount());
	}
}


// Translates the menu command back to a status code through the position the two tables share. The
// title and the menu mark follow later, when kStatusChanged arrives.
void
ContactListWindow::_ChangeStatus(uint32 command)
{
	for (int32 i = 0; i < StatusTable::kChoiceCount; i++) {
		if (kStatusCommands[i] == command)
			msnMainSession->ChangeStatus(StatusTable::Choices()[i].code);
	}
}


void
ContactListWindow::_ChangeSetting(uint32 command)
{
	for (const SettingChoice& choice : kSettingChoices) {
		if (choice.command != command)
			continue;
		// Kept in memory; the settings file gets it at the next save.
		prefs->*choice.setting = choice.value;
		// The list reads its settings from prefs, so the new value has to be stored before this
		// call.
		contactlist->LoadPreferences();
		// Chat windows show names too, so they are told of a new display method; grouping and
		// sorting concern the list alone. Choosing "Nickname" under "Show contacts by", for
		// instance, stores kDisplayNickname and broadcasts that same value.
		if (choice.setting == &MsnPreferences::displaymethod) {
			BMessage changed(kDisplaySettingChanged);
			changed.AddInt32("display", choice.value);
			chatwindows.Broadcast(&changed);
		}
	}
}


// Returns at once. The entry comes back as a message with reply as its command and the typed words
// in "Text", so whatever the reply handler needs besides must be kept in the window, as
// renamingGroup is.
void
ContactListWindow::_AskForText(const char* title, const char* label, BString text, uint32 reply)
{
	// The dialog shows itself and closes itself.
	new InputWindow(title, label, text, this, reply);
}


// Changes queued before the batch's turn come in one batch, each contact
// once, so a flood of presence lines cannot outrun the list.
void
ContactListWindow::_NoteContactChange(BMessage* message)
{
	// NoteChange queues the contact, so it stands last in the condition and runs only for a real
	// pointer. It is true just for the first contact of a batch: fifty changes queued before
	// kApplyListChanges is handled post that message once.
	void* contact = NULL;
	if (message->FindPointer("Contact", &contact) == B_OK && contact != NULL
	        && contactlist->NoteChange(static_cast<Contact*>(contact)))
		PostMessage(kApplyListChanges);
}

void
ContactListWindow::_ShowContactAdded(BMessage* message)
{
	ContactAddNotifyWindow* dialog = new ContactAddNotifyWindow(
	        message->FindString("Account"), msnMainSession, msnMainSessionData);
	// The token is taken before Show: from then on the dialog runs in its own thread and may be
	// gone already. _CloseDialogs uses the tokens at sign-out.
	dialogs.push_back(dialog->Token());
	dialog->Show();
}


::Group*
ContactListWindow::_SelectedGroup() const
{
	// Looks at the first selected row only. With no selection the index is negative, the lookup
	// gives NULL and so does the cast. A heading whose group has a negative index counts as no
	// group, so renaming and removing never reach it.
	GroupListItem* heading = dynamic_cast<GroupListItem*>(
	        contactlist->FullListItemAt(contactlist->FullListCurrentSelection()));
	if (heading == NULL || heading->GetGroup()->GetIndex() < 0)
		return NULL;
	return heading->GetGroup();
}


void
ContactListWindow::_AskForGroupName(bool rename)
{
	if (!rename) {
		_AskForText("Add group", "Group name", "", kGroupNameEntered);
		return;
	}
	::Group* group = _SelectedGroup();
	if (group == NULL)
		return;
	// The index is kept instead of the group's pointer, as the group may be removed while the
	// dialog is open.
	renamingGroup = group->GetIndex();
	_AskForText("Rename group", "Group name", group->GetName(), kGroupRenameEntered);
}


void
ContactListWindow::_GroupNameEntered(BMessage* message, bool rename)
{
	BString name = message->FindString("Text");
	const char* problem = NULL;
	// Empty input is tested first because GroupNameForWire also answers with an empty string,
	// there meaning that the name does not fit; the two cases get different messages.
	if (name.IsEmpty())
		problem = "A group needs a name.";
	else if (MsnMainSession::GroupNameForWire(name).IsEmpty())
		problem = kGroupNameTooLong;
	if (problem != NULL) {
		BAlert* alert = new BAlert(rename ? "Rename group" : "Add group", problem, "Ok", NULL, NULL,
		        B_WIDTH_AS_USUAL, B_STOP_ALERT);
		alert->Go();
		return;
	}
	if (rename)
		msnMainSession->RenameGroup(renamingGroup, name);
	else
		msnMainSession->AddGroup(name);
}


void
ContactListWindow::_RemoveGroup()
{
	::Group* group = _SelectedGroup();
	// Group 0 cannot be removed: it is where the contacts of a removed group go.
	if (group == NULL || group->GetIndex() == 0)
		return;
	int count = group->GetSize();
	if (count > 0) {
		::Group* zero = msnMainSessionData->FindGroupByIndex(0);
		BString text("The group \"");
		// For one contact the text reads "holds 1 contact. Remove it and move that contact to";
		// for three it reads "holds 3 contacts. Remove it and move them to".
		text << group->GetName() << "\" holds " << count << (count == 1 ? " contact" : " contacts")
		     << ". Remove it and move " << (count == 1 ? "that contact" : "them") << " to \""
		     << (zero != NULL ? zero->GetName() : BString("group 0")) << "\"?";
		BAlert* alert = new BAlert("Remove group", text.String(), "Cancel", "Remove", NULL,
		        B_WIDTH_AS_USUAL, B_WARNING_ALERT);
		// Go without an invoker waits and returns the index of the button: 0 is Cancel, 1 is
		// Remove. Anything but 1 leaves the group alone. An empty group is removed without asking.
		if (alert->Go() != 1)
			return;
	}
	msnMainSession->RemoveGroup(group->GetIndex());
}


void
ContactListWindow::_MoveToGroup(BMessage* message)
{
	int32 to = -1;
	ContactListItem* row = dynamic_cast<ContactListItem*>(
	        contactlist->FullListItemAt(contactlist->FullListCurrentSelection()));
	if (message->FindInt32("group", &to) != B_OK || row == NULL)
		return;
	// From the group the row stands under, or else the contact's first.
	GroupListItem* heading = dynamic_cast<GroupListItem*>(contactlist->Superitem(row));
	::Group* from = heading != NULL && heading->GetGroup()->GetIndex() >= 0
	        ? heading->GetGroup()
	        : msnMainSessionData->FindGroupByMember(row->GetContact());
	// Nothing to send when the contact is in no group or is already in the chosen one.
	if (from == NULL || from->GetIndex() == to)
		return;
	msnMainSession->MoveContact(row->GetAccount(), from->GetIndex(), to);
}


// Brings the group commands in line with the selection and the current groups. Renaming needs a
// group heading selected, removing also needs it not to be group 0, and moving needs a contact
// row.
void
ContactListWindow::_UpdateGroupCommands()
{
	::Group* group = _SelectedGroup();
	renameGroupItem->SetEnabled(group != NULL);
	removeGroupItem->SetEnabled(group != NULL && group->GetIndex() != 0);

	// RemoveItem hands the item back to the caller, hence the delete. The cast selects the
	// overload that takes an index, since a plain 0 could also stand for a null item pointer.
	while (moveMenu->CountItems() > 0)
		delete moveMenu->RemoveItem(static_cast<int32>(0));
	BList groups = msnMainSessionData->GetGroups();
	for (int32 i = 0; i < groups.CountItems(); i++) {
		::Group* each = static_cast<::Group*>(groups.ItemAt(i));
		BMessage* move = new BMessage(kMoveToGroup);
		// Each item carries its group's index rather than a pointer, so a click handled after the
		// group has gone touches no freed memory.
		move->AddInt32("group", each->GetIndex());
		moveMenu->AddItem(new BMenuItem(each->GetName().String(), move));
	}
	ContactListItem* row = dynamic_cast<ContactListItem*>(
	        contactlist->FullListItemAt(contactlist->FullListCurrentSelection()));
	moveMenu->SetEnabled(row != NULL && groups.CountItems() > 0);
}


void
ContactListWindow::_ShowProtocolLog()
{
	if (ActivateIfOpen<LogWindow>(logwindow))
		return;

	// From now on the log shows the notification session and every
	// conversation, those already open included.
	LogWindow* window = new LogWindow(msnMainSession);
	// Stored before Show, while the window cannot have closed yet. Conversations opened later find
	// the log through this token in _WatchInLog.
	logwindow = window->Token();
	chatwindows.ForEach([window](ChatWindow* chat) {
		if (MsnChatSession* session = chat->GetSession())
			session->WatchLog(window);
	});
	window->Show();
}


void
ContactListWindow::_ShowHistory()
{
	if (history == NULL || !history->IsEnabled())
		return;
	if (ActivateIfOpen<HistoryWindow>(historywindow))
		return;
	HistoryWindow* window = new HistoryWindow(history, msnMainSessionData->GetAccount());
	historywindow = window->Token();
	window->Show();
}


bool
ContactListWindow::_Notifying() const
{
	// Without stored options message notices are on, whereas online notices, below, are off unless
	// the user has asked for them.
	return options == NULL || options->GetBool(ChirpaPreferences::kNotifyMessages, true);
}


void
ContactListWindow::_ToggleNotifying()
{
	bool notifying = !_Notifying();
	notifyItem->SetMarked(notifying);
	if (options != NULL) {
		options->SetBool(ChirpaPreferences::kNotifyMessages, notifying);
		options->Save();
	}
	// Open chat windows were given the setting when they were made, so they have to be told of the
	// change.
	BMessage changed(kNotifySettingChanged);
	changed.AddBool("notify", notifying);
	chatwindows.Broadcast(&changed);
}


bool
ContactListWindow::_NotifyingOnline() const
{
	return options != NULL && options->GetBool(ChirpaPreferences::kNotifyOnline, false);
}


void
ContactListWindow::_ToggleNotifyingOnline()
{
	if (options == NULL)
		return;
	bool notifying = !_NotifyingOnline();
	notifyOnlineItem->SetMarked(notifying);
	options->SetBool(ChirpaPreferences::kNotifyOnline, notifying);
	options->Save();
}


// One notice per contact per minute, so someone whose connection flaps does
// not bury the desktop; none while the sign-in's lists are still coming.
void
ContactListWindow::_ContactCameOnline(BMessage* message)
{
	// In microseconds, the unit of system_time: 60 seconds.
	const bigtime_t kNoticeInterval = 60000000;
	if (!listSynchronised || !_NotifyingOnline())
		return;
	BString account = message->FindString("account");
	BString nickname = message->FindString("nickname");
	OnlineNotice& notice = onlineNotices[std::string(account.String(), account.Length())];
	bigtime_t now = system_time();
	// A null notification marks an account with no notice so far. With one shown at 5 seconds, a
	// return at 40 is dropped and one at 66 is shown. Dropped ones leave the time as it was, so
	// constant flapping still gives a notice about once a minute.
	if (notice.notification != NULL && now - notice.shown < kNoticeInterval)
		return;
	if (notice.notification == NULL)
		notice.notification = std::make_unique<BNotification>();
	notice.shown = now;
	BMessage activated(kOnlineNoticeActivated);
	// The account travels with the click instead of a Contact pointer, because the contact may
	// have been removed by then; the handler looks it up afresh.
	activated.AddString("account", account);
	notice.notification->SetTitle(BString(nickname) << " is online");
	notice.notification->SetIcon("chirpa");
	notice.notification->SetOnClick(BMessenger(NULL, this), activated);
	notice.notification->Send();
}


// Turned off, nothing more is written, the earlier lines are not shown and
// the history window closes; what is stored stays until it is cleared.
void
ContactListWindow::_KeepHistory()
{
	if (history == NULL)
		return;
	bool keeping = !history->IsEnabled();
	history->SetEnabled(keeping);
	keepHistoryItem->SetMarked(keeping);
	historyItem->SetEnabled(keeping);
	if (options != NULL) {
		options->SetBool(ChirpaPreferences::kKeepHistory, keeping);
		options->Save();
	}
	// Only turning history off closes its window. The request is posted, so the window closes in
	// its own thread after the lock is released.
	BLooper* open = !keeping && historywindow >= 0 ? BLooper::LockLooper(historywindow) : NULL;
	if (open != NULL) {
		open->PostMessage(B_QUIT_REQUESTED);
		open->Unlock();
	}
}


void
ContactListWindow::_WatchInLog(MsnChatSession* session)
{
	if (logwindow < 0)
		return;
	// Held locked across WatchLog, so the log window cannot go away between the lookup and the
	// call.
	BLooper* looper = BLooper::LockLooper(logwindow);
	if (looper == NULL)
		return;
	// The log only: the events held for the chat window stay its own.
	session->WatchLog(looper);
	looper->Unlock();
}


void
ContactListWindow::_ConnectionLost(BMessage* message)
{
	// The reconnector saw the same event: unless a new sign-in is ruled out
	// it signs in again, and the window stays with its rows and chats.
	listSynchronised = false;
	if (reconnector != NULL && reconnector->WillRepair()) {
		// The loss may be reported again while a repair is under way; the chat windows and the
		// title are changed only the first time.
		if (!reconnecting) {
			reconnecting = true;
			BMessage down(kServerConnectionDown);
			chatwindows.Broadcast(&down);
			UpdateAppearance();
		}
		return;
	}
	BAlert* alert = new BAlert("Connection lost", "The connection to the server was lost.", "Ok",
	        NULL, NULL, B_WIDTH_AS_USUAL, B_STOP_ALERT);
	alert->Go();
	_SignOut(false);
}


void
ContactListWindow::_Reconnected()
{
	reconnecting = false;
	BMessage back(kServerConnectionBack);
	chatwindows.Broadcast(&back);
	UpdateAppearance();
}


// Ends the reconnector's thread. It works on the session, so this has to happen before the session
// is deleted. Calling it again is harmless.
void
ContactListWindow::_StopReconnecting()
{
	if (reconnector == NULL)
		return;
	reconnector->Stop();
	// Quit must be called with the looper locked and deletes it, so the pointer is dropped right
	// after.
	if (reconnector->Lock())
		reconnector->Quit();
	reconnector = NULL;
}


// Ends the session and returns the user to the login window; sendLogout is false where the
// connection or the session is already gone.
void
ContactListWindow::_SignOut(bool sendLogout)
{
	int32 undelivered = _EndSession(sendLogout);
	// Asked for before the alert, which waits for the user.
	be_app->PostMessage(kShowLoginWindow);
	_TellUndelivered(undelivered);
	// Deletes this window and does not return when called from its own thread, so nothing may
	// follow it, here or in the callers.
	Quit();
}


// Shuts everything down in order and returns how many texts were given up on the way. Afterwards
// the session, its data and the list are gone, so callers may not touch them.
int32
ContactListWindow::_EndSession(bool sendLogout)
{
	_StopReconnecting();
	// The dialogs answer while the session can still send.
	_CloseDialogs();
	// The session's count is a running total, so only the growth from here is reported: 2 before
	// and 5 after gives 3.
	int32 givenUpBefore = msnMainSession->CountGivenUpTexts();
	if (sendLogout)
		msnMainSession->Logout();
	CloseWindows();
	// Hidden now because ending the conversations can take a while.
	Hide();
	msnMainSession->StopReceiving();
	// Texts still waiting for a switchboard (or for the connection to come
	// back) go as their windows close, and those a switchboard did not take
	// in time as the conversations end: the user hears of them all, once.
	// No conversation waits for the user, so this ends within its bounds.
	msnMainSession->EndChatSessions();
	// Has to be read before _ReleaseSession deletes the session.
	int32 undelivered = msnMainSession->CountGivenUpTexts() - givenUpBefore;
	_ReleaseSession();
	return undelivered;
}


void
ContactListWindow::_TellUndelivered(int32 undelivered)
{
	if (undelivered <= 0)
		return;
	BString text;
	if (undelivered == 1)
		text = "1 message could not be delivered: it was still waiting for a connection when "
		       "the session ended.";
	else {
		text << undelivered
		     << " messages could not be delivered: they were still waiting for a connection "
		        "when the session ended.";
	}
	(new BAlert(
	         "Not delivered", text.String(), "Ok", NULL, NULL, B_WIDTH_AS_USUAL, B_WARNING_ALERT))
	        ->Go();
}


void
ContactListWindow::_CloseDialogs()
{
	for (int32 token : dialogs) {
		BLooper* dialog = BLooper::LockLooper(token);
		if (dialog == NULL)
			continue;
		// Called directly rather than posted, so the dialog has given its answer to the session
		// before this returns. Quit deletes the dialog and its lock with it; a dialog that refuses
		// must be unlocked instead.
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
	// The order matters: the reconnector uses the session and the list reads the session's data,
	// so both go before it. Setting the pointers to NULL is what makes a second call harmless and
	// tells QuitRequested that the session has ended.
	_StopReconnecting();
	delete contactlist;
	contactlist = NULL;
	delete msnMainSession;
	msnMainSession = NULL;
	// Belongs to the session and went with it, so it is only cleared.
	msnMainSessionData = NULL;
}

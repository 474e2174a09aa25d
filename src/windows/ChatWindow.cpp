/*
 * Runs a conversation window from its opening to its close. Typed text goes to the bound session
 * first and reaches the transcript and the history once the session has taken it; what comes back
 * arrives as messages in MessageReceived, which passes it on to the transcript, the participants
 * list, the transfer strip or the history. File transfers run beside this through a manager that
 * sends on whatever session is bound at that moment. The views are placed by hand in FrameResized,
 * so a change in participants or transfer rows has to be followed by _Relayout. Quitting stops the
 * transfers first and closes the sessions after them.
 */
#include <algorithm>
#include <vector>

#include <AppDefs.h>
#include <Button.h>
#include <Entry.h>
#include <FilePanel.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <ScrollView.h>
#include <TextControl.h>
#include <TextView.h>
#include <View.h>

#include "ChatContactListItem.h"
#include "ChatSessionOwner.h"
#include "ChatWindow.h"
#include "CommandCodes.h"
#include "EventCodes.h"
#include "History.h"
#include "MsnChatSession.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "ParticipantsList.h"
#include "TransferCodes.h"
#include "TransferManager.h"
#include "TransferStrip.h"

namespace {

// Lines of an earlier conversation are drawn in this colour.
const rgb_color kEarlierColor = { 128, 128, 128, 255 };

} // namespace


ChatWindow::ChatWindow(MsnChatSession* session, BLooper* owner, BString nick, int32 display,
        History* history, bool notify)
    : BWindow(BRect(200, 200, 400, 400), nick.String(), B_TITLED_WINDOW, B_ASYNCHRONOUS_CONTROLS,
            B_CURRENT_WORKSPACE)
    , participantslist(NULL)
    , opener(NULL, owner)
    , msnChatSession(NULL)
    , textview(NULL)
    , textcontrol(NULL)
    , scrollview(NULL)
    , transferstrip(NULL)
    , sendfilebutton(NULL)
    , transfers(NULL)
    , invitationSession(NULL)
    , serverDown(false)
    , history(history)
    , conversationId(History::NewConversationId())
    , notify(notify)
{
	// A click on the notification comes back as a message, so the window is raised in its own
	// thread.
	notice.SetOnClick(BMessenger(NULL, this), BMessage(kRaiseChatWindow));
	// The session has to be bound before the own account is read below and before
	// _ShowPreviousLines asks for the contact. The window's thread starts with the first Show, so
	// messages posted to it until then wait while the views are still being made.
	SetSession(session);
	BString ownAccount;
	ChatSessionOwner* notification = session != NULL ? session->GetSession() : NULL;
	if (notification != NULL && notification->GetSessionData() != NULL)
		ownAccount = notification->GetSessionData()->GetAccount();
	transfers = new TransferManager(
	        ownAccount,
	        [this](const BString& body) {
		        // Read once into a local: SetSession may replace the session between the test and
		        // the call, and both must mean the same one. Because it is read at each call, an
		        // invitation goes out on the newest session after a re-binding.
		        MsnChatSession* current = invitationSession;
		        if (current != NULL)
			        current->SendInvitation(body);
	        },
	        [this]() {
		        // The same single read as above; without a session the address is empty.
		        MsnChatSession* current = invitationSession;
		        return current != NULL ? BString(current->GetSocket()->LocalAddr().Host())
		                               : BString();
	        },
	        BMessenger(this, this));
	rgb_color background = ui_color(B_PANEL_BACKGROUND_COLOR);

	textview = new BTextView(BRect(10, 10, 178, 150), "textview", BRect(10, 10, 190, 160),
	        B_FOLLOW_ALL, B_WILL_DRAW);
	textview->MakeEditable(false);
	textview->MakeSelectable(true);
	scrollview
	        = new BScrollView("scrollview", textview, B_FOLLOW_ALL, 0, false, true, B_PLAIN_BORDER);
	scrollview->SetViewColor(background);

	textcontrol = new BTextControl(BRect(7, 170, 190, 190), "textcontrol", "", "",
	        new BMessage(kSendMessage), B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM,
	        B_WILL_DRAW | B_NAVIGABLE);
	textcontrol->SetDivider(0);
	// What is sent is what the field held when Enter was pressed.
	textcontrol->SetEnterTakesText(true);
	// The limit counts bytes, so 1000 lets in 1000 ASCII characters but only 500 that take two
	// bytes each in UTF-8.
	textcontrol->TextView()->SetMaxBytes(kMaxInput);

	// The strip and the button follow no edge of the window, because their places depend on the
	// participants and the transfer rows as well as on its size; FrameResized sets them.
	transferstrip = new TransferStrip(BRect(0, 0, 0, 0), B_FOLLOW_NONE);
	sendfilebutton = new BButton(BRect(0, 0, 70, 22), "sendfile", "Send file\xe2\x80\xa6",
	        new BMessage(kSendFile), B_FOLLOW_NONE, B_WILL_DRAW | B_NAVIGABLE);

	participantslist = new ParticipantsList(BRect(0, 0, 0, 0), B_FOLLOW_ALL, B_WILL_DRAW, display);
	participantslist->SetViewColor(background);
	participantslist->SetLowColor(background);

	BView* mainview = new BView(Bounds(), "view", B_FOLLOW_ALL, B_WILL_DRAW);
	mainview->SetViewColor(background);
	mainview->AddChild(scrollview);
	mainview->AddChild(textcontrol);
	mainview->AddChild(transferstrip);
	mainview->AddChild(sendfilebutton);
	mainview->AddChild(participantslist);
	AddChild(mainview);

	textcontrol->MakeFocus(true);
	AddShortcut('O', B_COMMAND_KEY, new BMessage(kSendFile));
	SetSizeLimits(kMinWidth, 60000, 150, 60000);
	// It opens no narrower than it may be made: the transfer rows need the room.
	if (Bounds().Width() < kMinWidth)
		ResizeTo(kMinWidth, Bounds().Height());
	// The first layout is asked for directly, since the views still have their provisional frames.
	// The earlier lines come last because they need the text view, the session and the
	// conversation's id.
	_Relayout();
	_ShowPreviousLines();
}


ChatWindow::~ChatWindow()
{
	// After QuitRequested this is NULL and nothing happens; it counts when the window is deleted
	// without having been asked to quit.
	delete transfers;
}


void
ChatWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
	case kSendMessage:
		_Send(message);
		break;
	case kParticipantJoined:
		participantslist->NewParticipant(
		        message->FindString("account"), message->FindString("nickname"));
		_Relayout();
		break;
	case kParticipantLeft:
		participantslist->RemoveParticipant(message->FindString("account"));
		_Relayout();
		break;
	case kTypingNotification:
		participantslist->TypingUser(message->FindString("account"), true);
		break;
	case kTextMessageReceived:
		ShowMessage(message->FindString("nickname"), message->FindString("text"));
		if (!IsActive())
			_DemandAttention(message->FindString("nickname"), message->FindString("text"));
		// The text has arrived, so its sender is no longer marked as typing.
		participantslist->TypingUser(message->FindString("account"), false);
		_Record(HistoryLine::kReceived, message->FindString("account"),
		        message->FindString("nickname"), message->FindString("text"), _Participants());
		break;
	case kMessageUndeliverable:
		_ShowUndeliverable(message);
		// Recorded with the one account the text failed to reach, not with everybody in the list
		// as a sent or received text is.
		_Record(HistoryLine::kUndeliverable, _OwnAccount(), _OwnNickname(),
		        message->FindString("text"), message->FindString("account"));
		break;
	case kServerConnectionDown:
		// The flag stops nothing from being sent; it decides whether _Send adds the note that a
		// text is waiting.
		serverDown = true;
		break;
	case kServerConnectionBack:
		serverDown = false;
		break;
	case kHistoryFailed: {
		// The note goes into the transcript only. Recording it would hand another line to the
		// history that has just failed.
		BString note("History could not be saved: ");
		note << message->FindString("error") << "\n";
		_Append(note);
		break;
	}
	case kSendFile:
		_ChooseFile();
		break;
	case B_SIMPLE_DATA:
		_OfferDropped(message);
		break;
	case kFileChosen:
	case kTransferAccept:
	case kTransferDecline:
	case kTransferCancel:
	case kTransferOpenFolder:
	case kTransferClear:
		_TransferCommand(message);
		break;
	case kInvitationReceived:
		// The manager is gone once QuitRequested has deleted it.
		if (transfers != NULL)
			transfers->HandleInvitation(
			        message->FindString("account"), message->FindString("body"));
		break;
	case kInvitationUndeliverable:
		// The row of the offer it belonged to shows the failure.
		if (transfers == NULL || !transfers->HandleUndeliverable(message->FindString("body")))
			_Append("A file offer or its answer could not be delivered.\n");
		break;
	case kTransferOffered:
	case kTransferAccepted:
	case kTransferProgress:
	case kTransferCompleted:
	case kTransferFailed:
		_Transfer(message);
		break;
	case kChatInvited:
		// An invitation carries no text yet, so the window's title stands in the notification
		// alone.
		if (!IsActive())
			_DemandAttention(Title(), "");
		break;
	case kNotifySettingChanged:
		message->FindBool("notify", &notify);
		break;
	case kRaiseChatWindow:
		// The user answered the notification: the window comes up and no
		// longer asks for attention.
		SetUrgent(false);
		Activate(true);
		break;
	case kDisplaySettingChanged: {
		int32 display = MsnPreferences::kDisplayNickname;
		message->FindInt32("display", &display);
		participantslist->SetDisplay(display);
		break;
	}
	default:
		BWindow::MessageReceived(message);
		break;
	}
}


bool
ChatWindow::QuitRequested()
{
	// The messenger is invalid when no owner was given or the owner is gone; then nobody is told.
	// The window is named by a number, as a pointer would soon lead nowhere.
	if (opener.IsValid()) {
		BMessage closed(kChatWindowClosed);
		closed.AddInt32("window", Token());
		opener.SendMessage(&closed);
	}
	// Open offers are withdrawn and transfers stopped while the conversation
	// can still carry the news.
	delete transfers;
	// The destructor deletes this pointer again and the message handlers test it, so it must not
	// keep its old value.
	transfers = NULL;
	// Close, not delete: the notification session owns its conversations.
	// Texts still waiting for a switchboard, or left unwritten on one that
	// stopped reading, go into the history as not delivered: the window
	// takes no more events to learn it.
	std::vector<MsnChatSession*> sessions(earliersessions.begin(), earliersessions.end());
	// The earlier sessions are closed in the order they were replaced, the current one last.
	if (msnChatSession != NULL)
		sessions.push_back(msnChatSession);
	for (MsnChatSession* session : sessions) {
		// Without a history the hook stays empty and the session is closed with nothing to call.
		MsnChatSession::UndeliveredHook record;
		if (history != NULL) {
			// All but the time and the text is filled in now, while the window and its session can
			// still be asked. The hook holds a copy of the line and the history's pointer but not
			// the window, so it does not depend on the window still being there when it runs.
			HistoryLine line;
			line.kind = HistoryLine::kUndeliverable;
			line.ownAccount = _OwnAccount();
			line.conversation = conversationId;
			line.participants = session->GetAccount();
			line.sender = line.ownAccount;
			line.nickname = _OwnNickname();
			// The history outlives every conversation.
			record = [kept = history, line](const BString& text) mutable {
				// Each text gets the time at which it is reported as undelivered. The hook reuses
				// its own copy of the line, which is why it is mutable.
				line.time = History::Now();
				line.text = text;
				// The empty messenger is there because the window is closing and can no longer
				// show a failure.
				kept->Record(line, BMessenger());
			};
		}
		session->Close(record);
	}
	return true;
}


// Places the views from the bottom up. With a height of 300, a list of 40 and a strip of 42, the
// list starts at 255, the input line at 230 and the strip at 182, and the transcript is 168 high;
// without a strip it is 210 high.
void
ChatWindow::FrameResized(float width, float height)
{
	int32 participants = msnChatSession != NULL ? msnChatSession->GetNbContacts() : 0;
	float listheight = ParticipantsList::HeightFor(participants);
	// The transfer strip sits between the transcript and the input line, as
	// high as its rows; without any it takes no room.
	float stripheight = transferstrip->PreferredHeight();
	float buttonwidth = sendfilebutton->Frame().Width();

	// The text wraps at the right edge of this rectangle, so it has to be set again for each
	// width. Its height does not matter, as the view lets it grow with the text.
	textview->SetTextRect(BRect(5, 5, width - 40, 5));
	participantslist->MoveTo(10, height - listheight - 5);
	participantslist->ResizeTo(width - 20, listheight);
	scrollview->ResizeTo(width - 20, height - listheight - 50 - stripheight);
	transferstrip->MoveTo(10, height - listheight - 36 - stripheight);
	// A view's height is one less than the pixels it covers, so a strip of 42 pixels gets 41.
	transferstrip->ResizeTo(width - 20, stripheight > 0 ? stripheight - 1 : 0);
	// Hide and Show are counted in pairs, so each is called only when the state has to change; a
	// second Hide would need a second Show.
	if (stripheight > 0 && transferstrip->IsHidden())
		transferstrip->Show();
	else if (stripheight == 0 && !transferstrip->IsHidden())
		transferstrip->Hide();
	// The input line takes what the button leaves. At a width of 260 with a button of 70 it runs
	// from 6 to 174, and the button starts at 182.
	textcontrol->ResizeTo(width - 22 - buttonwidth, 30);
	textcontrol->MoveTo(6, height - listheight - 30);
	sendfilebutton->MoveTo(width - 8 - buttonwidth, height - listheight - 31);
}


// Shows the text without recording it; the callers that want it in the history call _Record
// themselves.
void
ChatWindow::ShowMessage(BString nickname, BString text)
{
	BString entry(nickname);
	entry << " :\n    " << text << "\n";
	_Append(entry);
}


MsnChatSession*
ChatWindow::GetSession()
{
	return msnChatSession;
}


void
ChatWindow::SetSession(MsnChatSession* session)
{
	// Binding the same session again must not list it as an earlier one, or QuitRequested would
	// close it twice.
	if (msnChatSession != NULL && msnChatSession != session)
		earliersessions.push_back(msnChatSession);
	msnChatSession = session;
	// The copy that the transfers' threads read has to change together with the session, or
	// invitations would keep going out on the old one.
	invitationSession = session;
	if (session != NULL)
		session->Subscribe(this);
}


void
ChatWindow::_Send(BMessage* message)
{
	// Enter in the field brings the text it took; a 'SndM' from elsewhere
	// sends what the field holds now.
	BString text;
	if (message->FindString("text", &text) != B_OK) {
		// Text() points into the field's own buffer, so the copy has to be made before the field
		// is cleared.
		text = textcontrol->Text();
		textcontrol->SetText("");
	}
	if (text.Length() == 0 || msnChatSession == NULL)
		return;

	// The session is asked first, so a refused text is neither shown as said nor recorded as sent.
	// Being taken does not mean being delivered: a kMessageUndeliverable may still follow.
	if (!msnChatSession->SendMessage(text)) {
		_Refused(text);
		return;
	}
	BString nickname = _OwnNickname();
	ShowMessage(nickname, text);
	// A conversation that is still connected can send while the server connection is down, so the
	// note is left out for it.
	if (serverDown && !msnChatSession->IsConnected())
		_Append("    (waiting: it goes out once the connection to the server is back)\n");
	_Record(HistoryLine::kSent, _OwnAccount(), nickname, text, _Participants());
}


// The conversation holds as much as it may queue (the switchboard is not
// reading): the text goes back into the field, unless something new has
// been typed there since, and the transcript says why.
void
ChatWindow::_Refused(const BString& text)
{
	if (textcontrol->Text()[0] == '\0') {
		textcontrol->SetText(text.String());
		_Append("    (not sent yet: too much is still waiting to go out; the text is back in the "
		        "field)\n");
		return;
	}
	// What has been typed since stays in the field; the refused text goes into the transcript,
	// where it can be selected and copied.
	BString entry("Not sent: too much is still waiting to go out:\n    ");
	entry << text << "\n";
	_Append(entry);
}


void
ChatWindow::_Relayout()
{
	// A joining participant or a new transfer row does not resize the window, so no FrameResized
	// comes by itself. The layout is run again with the present size.
	BRect bounds = Bounds();
	FrameResized(bounds.Width(), bounds.Height());
}


void
ChatWindow::_ShowUndeliverable(BMessage* message)
{
	BString entry("The message to ");
	entry << message->FindString("account") << " could not be delivered";
	// The server's error number, when it refused the conversation.
	const char* code = NULL;
	if (message->FindString("code", &code) == B_OK && code != NULL)
		entry << " (the server answered " << code << ")";
	entry << ":\n    " << message->FindString("text") << "\n";
	_Append(entry);
}


void
ChatWindow::_Append(const BString& entry, bool earlier)
{
	text_run_array runs;
	runs.count = 1;
	runs.runs[0].offset = 0;
	runs.runs[0].color = kEarlierColor;
	// The window's own thread may take the lock again while holding it, and other threads wait for
	// it here. If the lock cannot be had because the window is going away, the entry is dropped.
	if (Lock()) {
		textview->Insert(
		        textview->TextLength(), entry.String(), entry.Length(), earlier ? &runs : NULL);
		// Scrolls to the end after each entry, so the newest line is in view even if the user had
		// scrolled back.
		textview->ScrollToOffset(textview->TextLength());
		Unlock();
	}
}


// The last lines of the latest earlier conversation with the contact, in
// grey above a line with its date, before anything new.
void
ChatWindow::_ShowPreviousLines()
{
	if (history == NULL || msnChatSession == NULL || !history->IsEnabled())
		return;
	std::vector<HistoryLine> lines;
	history->PreviousLines(_OwnAccount().String(), msnChatSession->GetAccount().String(),
	        conversationId.String(), kPreviousLines, &lines);
	// Nothing is shown for a first conversation, and the date line below can rely on there being a
	// last line.
	if (lines.empty())
		return;
	BString earlier;
	for (const HistoryLine& line : lines) {
		if (line.kind == HistoryLine::kUndeliverable)
			earlier << "The message to " << line.participants << " could not be delivered:\n    ";
		else
			earlier << line.nickname << " :\n    ";
		earlier << line.text << "\n";
	}
	earlier << "--- " << History::FormatTime(lines.back().time) << " ---\n";
	// Appended without _Record, or every opened window would write the old lines into the history
	// again.
	_Append(earlier, true);
}


void
ChatWindow::_Record(int32 kind, const BString& sender, const BString& nickname, const BString& text,
        const BString& participants)
{
	if (history == NULL)
		return;
	HistoryLine line;
	line.time = History::Now();
	line.kind = kind;
	line.ownAccount = _OwnAccount();
	// The id belongs to the window, not to the session, so lines sent before and after a
	// re-binding stay in one conversation.
	line.conversation = conversationId;
	line.participants = participants;
	line.sender = sender;
	line.nickname = nickname;
	line.text = text;
	history->Record(line, BMessenger(this));
}


// The other participants' accounts, blank-separated: those in the list, or
// the contact the conversation is with while nobody has joined.
BString
ChatWindow::_Participants() const
{
	BString accounts;
	std::vector<BString> seen;
	for (int32 i = 0; i < participantslist->CountItems(); i++) {
		BString account = participantslist->ParticipantAt(i)->GetAccount();
		// An account that is in the list more than once is named once, in the place where it first
		// appears: rows a, b, a give "a b".
		if (std::find(seen.begin(), seen.end(), account) != seen.end())
			continue;
		seen.push_back(account);
		if (!accounts.IsEmpty())
			accounts << " ";
		accounts << account;
	}
	if (accounts.IsEmpty() && msnChatSession != NULL)
		accounts = msnChatSession->GetAccount();
	return accounts;
}


BString
ChatWindow::_OwnAccount() const
{
	// Any link of this chain can be missing, and the account is then empty. It is asked of the
	// session bound now, for lines of earlier sessions too.
	ChatSessionOwner* owner = msnChatSession != NULL ? msnChatSession->GetSession() : NULL;
	if (owner == NULL || owner->GetSessionData() == NULL)
		return "";
	return owner->GetSessionData()->GetAccount();
}


BString
ChatWindow::_OwnNickname() const
{
	// Read anew at each call and not kept, so each line carries the nickname the session data
	// holds at that moment.
	ChatSessionOwner* owner = msnChatSession != NULL ? msnChatSession->GetSession() : NULL;
	if (owner == NULL || owner->GetSessionData() == NULL)
		return "";
	return owner->GetSessionData()->GetNickname();
}


void
ChatWindow::_ChooseFile()
{
	BMessenger self(this, this);
	// The choice comes back as a kFileChosen message and takes the same way through
	// _TransferCommand as a dropped file.
	BMessage chosen(kFileChosen);
	BFilePanel panel(B_OPEN_PANEL, &self, &chosen);
	panel.SetTitle("Send a file");
	panel.Show();
}


// Files dropped on the window are offered as if each had been chosen.
void
ChatWindow::_OfferDropped(BMessage* message)
{
	entry_ref ref;
	// Ends at the first index without a file, so a drop that holds none offers nothing. Each file
	// gets its own message, and one that cannot be offered does not keep the next from being
	// tried.
	for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++) {
		BMessage chosen(kFileChosen);
		chosen.AddString("path", ref.path);
		_TransferCommand(&chosen);
	}
}


void
ChatWindow::WindowActivated(bool active)
{
	BWindow::WindowActivated(active);
	// Takes back the urgency set by _DemandAttention when the user comes to the window by any way,
	// not just through the notification.
	if (active)
		SetUrgent(false);
}


void
ChatWindow::_TransferCommand(BMessage* message)
{
	if (transfers == NULL)
		return;
	// A message carries the cookie as a signed number, and the cast brings back the unsigned
	// value: -1 becomes 4294967295.
	int32 cookieValue = 0;
	message->FindInt32("cookie", &cookieValue);
	uint32 cookie = static_cast<uint32>(cookieValue);
	switch (message->what) {
	case kFileChosen: {
		BString error;
		BString contact = msnChatSession != NULL ? msnChatSession->GetAccount() : BString();
		// A result of 0 means that no offer was made, and the error text then tells the user why.
		if (transfers->Offer(message->FindString("path"), contact, &error) == 0)
			_Append(error << "\n");
		break;
	}
	case kTransferAccept:
		transfers->Accept(cookie);
		break;
	case kTransferDecline:
		transfers->Decline(cookie);
		break;
	case kTransferCancel:
		transfers->Cancel(cookie);
		break;
	case kTransferOpenFolder: {
		// A negative index means the strip no longer has the row, so there is no folder to open.
		int32 index = transferstrip->IndexOf(cookie);
		if (index >= 0)
			BFilePanel::OpenFolder(transferstrip->RowFolder(index).String());
		break;
	}
	case kTransferClear:
		transferstrip->Remove(cookie);
		// With a row less the strip is lower, and the transcript takes the room.
		_Relayout();
		break;
	}
}


// The strip shows each transfer's state; its start and end also go into the
// transcript.
void
ChatWindow::_Transfer(BMessage* message)
{
	int32 rowsBefore = transferstrip->CountRows();
	// The strip takes the event first, because the line for a failed transfer is read from its row
	// further down.
	transferstrip->HandleEvent(message);
	bool outgoing = false;
	message->FindBool("outgoing", &outgoing);
	int64 size = 0;
	message->FindInt64("size", &size);
	BString line;
	// Accepted and progress events have no case here: the line stays empty and the transcript gets
	// nothing.
	switch (message->what) {
	case kTransferOffered:
		if (outgoing)
			line << "You offer " << message->FindString("name") << " ("
			     << TransferStrip::SizeText(size) << ").";
		else
			line << message->FindString("account") << " offers you the file "
			     << message->FindString("name") << " (" << TransferStrip::SizeText(size) << ").";
		break;
	case kTransferCompleted:
		line << (outgoing ? "Sent " : "Received ") << message->FindString("name") << " ("
		     << TransferStrip::SizeText(size) << ").";
		break;
	case kTransferFailed: {
		int32 cookieValue = 0;
		message->FindInt32("cookie", &cookieValue);
		int32 index = transferstrip->IndexOf(static_cast<uint32>(cookieValue));
		// Without a row the text is put together from a fixed phrase and the reason in the
		// message.
		line << (index >= 0 ? transferstrip->RowText(index) : BString("A file transfer stopped:"));
		if (index < 0)
			line << " " << message->FindString("reason");
		break;
	}
	}
	if (!line.IsEmpty())
		_Append(line << "\n");
	// Laid out again only when the number of rows has changed, so the frequent progress events do
	// not move the views.
	if (transferstrip->CountRows() != rowsBefore)
		_Relayout();
}


void
ChatWindow::_DemandAttention(const BString& summary, const BString& body)
{
	// The urgency hint is set even when the user wants no notifications; the setting covers the
	// desktop notification alone.
	SetUrgent(true);
	if (!notify)
		return;
	// The first characters, never half of one.
	BString shown(body);
	int32 chars = 0;
	for (int32 i = 0; i < shown.Length(); i++) {
		// In UTF-8 the bytes after the first of a character have 10 as their top bits, so only
		// first bytes are counted. In a text of 201 characters of two bytes each, the count is 200
		// at byte 400, where the last one starts, and the text is cut there; 200 characters or
		// fewer stay whole.
		if ((static_cast<unsigned char>(shown[i]) & 0xc0) != 0x80 && chars++ == kNotifiedChars) {
			shown.Truncate(i);
			break;
		}
	}
	notice.SetTitle(summary);
	notice.SetContent(shown);
	notice.Send();
}

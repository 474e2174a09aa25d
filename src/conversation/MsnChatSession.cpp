#include <Alert.h>
#include <Autolock.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

#include "ChatSessionOwner.h"
#include "EventCodes.h"
#include "MsnChatSession.h"

namespace {

BString
Trimmed(const BString& text)
{
	int32 start = 0;
	int32 end = text.Length();
	while (start < end && (text[start] == ' ' || text[start] == '\t'))
		start++;
	while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
		end--;
	BString result;
	text.CopyInto(result, start, end - start);
	return result;
}


// The media type of a switchboard MSG (its command line, headers, a blank
// line and the body), lower case and without parameters; empty when the
// headers name none. Only the header counts: a text may quote any type.
BString
ContentType(const BString& message)
{
	int32 end = message.FindFirst("\r\n\r\n");
	if (end < 0)
		end = message.Length();
	int32 line = message.FindFirst("\r\n");
	while (line >= 0 && line < end) {
		int32 start = line + 2;
		int32 next = message.FindFirst("\r\n", start);
		int32 stop = next >= 0 && next < end ? next : end;
		BString header;
		message.CopyInto(header, start, stop - start);
		int32 colon = header.FindFirst(':');
		if (colon >= 0) {
			BString name;
			header.CopyInto(name, 0, colon);
			if (Trimmed(name).ICompare("Content-Type") == 0) {
				BString type;
				header.CopyInto(type, colon + 1, header.Length() - colon - 1);
				int32 semicolon = type.FindFirst(';');
				if (semicolon >= 0)
					type.Truncate(semicolon);
				return Trimmed(type).ToLower();
			}
		}
		line = next >= 0 && next < end ? next : -1;
	}
	return BString();
}

} // namespace


MsnChatSession::MsnChatSession(BString account, BString nickname, ChatSessionOwner* owner)
    : stateLock("chat session state")
    , state(kIdle)
    , nbcontacts(0)
    , invitespending(0)
    , contactaccount(account)
    , contactnickname(nickname)
    , owner(owner)
    , delivering(false)
{
	transactionID = 1;
	if (owner != NULL)
		owner->AdoptChatSession(this);
}


MsnChatSession::~MsnChatSession()
{
	// No handler may run on a half-destroyed session.
	StopReceiveThread();
	EmptyList(&invitelist);
	EmptyList(&messagelist);
	for (int32 i = 0; i < heldEvents.CountItems(); i++)
		delete static_cast<BMessage*>(heldEvents.ItemAt(i));
}


void
MsnChatSession::Login(BString acc, BString authentication)
{
	SetOwnAccount(acc);
	StartSession("USR", acc << " " << authentication);
}


void
MsnChatSession::Answer(BString acc, BString authentication, BString ID)
{
	SetOwnAccount(acc);
	StartSession("ANS", acc << " " << authentication << " " << ID);
}


void
MsnChatSession::StartSession(const char* command, BString arguments)
{
	bool gone;
	{
		// Before the thread starts: a connection that failed resets the
		// session from that thread, and nothing may undo that afterwards.
		BAutolock lock(stateLock);
		gone = !MoveTo(kLoggingIn);
	}
	// A window closed during the hand-over: the switchboard is not used.
	if (gone) {
		MsnSession::Disconnect();
		return;
	}
	StartReceiveThread();
	SendCommand(command, arguments);
}


void
MsnChatSession::Invite(BString account)
{
	// An account from a server line holding a line break is never sent.
	if (AccountForWire(account).IsEmpty())
		return;
	bool sendNow = false;
	bool request = false;
	{
		BAutolock lock(stateLock);
		if (state == kClosed)
			return;
		invitespending++;
		if (state == kConnected || state == kSending)
			sendNow = true;
		else {
			invitelist.AddItem(new BString(account));
			request = MoveTo(kWaitingForSwitchboard);
		}
	}
	if (sendNow)
		WriteInvite(account);
	if (request && owner != NULL)
		owner->RequestChat(this);
}


void
MsnChatSession::SendMessage(BString text)
{
	BString payload(kMessageHeader);
	payload << text;
	SendPayload(payload);
}


void
MsnChatSession::SendInvitation(BString body)
{
	BString payload(kInvitationHeader);
	payload << body;
	SendPayload(payload);
}


// Texts and invitations wait in one queue, as whole payloads, so they go
// out in the order they were given.
void
MsnChatSession::SendPayload(const BString& payload)
{
	bool sendNow = false;
	bool request = false;
	{
		BAutolock lock(stateLock);
		if (state == kClosed)
			return;
		// Before the first participant is there, a text would reach nobody;
		// and while older texts wait, a new one goes behind them.
		bool someoneThere = nbcontacts > 0 || invitespending <= 0;
		if (state == kConnected && someoneThere && messagelist.IsEmpty())
			sendNow = true;
		else {
			messagelist.AddItem(new BString(payload));
			request = MoveTo(kWaitingForSwitchboard);
		}
	}
	if (sendNow)
		WritePayload(payload);
	if (request && owner != NULL)
		owner->RequestChat(this);
}


void
MsnChatSession::WritePayload(const BString& payload)
{
	BString arguments("U ");
	arguments << payload.Length();
	SendCommand("MSG", arguments, payload);
}


void
MsnChatSession::WriteInvite(BString account)
{
	SendCommand("CAL", AccountForWire(account));
}


void
MsnChatSession::Logout()
{
	bool wasConnected;
	{
		BAutolock lock(stateLock);
		wasConnected = state == kConnected || state == kSending;
	}
	// The switchboard answers by closing the connection.
	if (wasConnected)
		SendLast("OUT");
	Disconnect();
}


void
MsnChatSession::Disconnect()
{
	BList dropped;
	BString account;
	{
		BAutolock lock(stateLock);
		Reset(false, &dropped);
		account = contactaccount;
	}
	MsnSession::Disconnect();
	ReportUndeliverable(&dropped, account);
}


void
MsnChatSession::Close()
{
	bool wasConnected;
	{
		BAutolock lock(stateLock);
		wasConnected = state == kConnected || state == kSending;
		MoveTo(kClosed);
	}
	if (owner != NULL)
		owner->WithdrawChatSession(this);
	if (wasConnected)
		SendLast("OUT");
	Disconnect();
}


void
MsnChatSession::PrepareForSwitchboard()
{
	{
		BAutolock lock(stateLock);
		Reset(true, NULL);
		MoveTo(kLoggingIn);
	}
	MsnSession::Disconnect();
}


void
MsnChatSession::SetOwnAccount(const BString& acc)
{
	BAutolock lock(stateLock);
	ownaccount = acc;
}


void
MsnChatSession::Reset(bool keepMessages, BList* dropped)
{
	MoveTo(kIdle);
	// Whoever was there belonged to the switchboard that is gone.
	nbcontacts = 0;
	invitespending = 1;
	EmptyList(&invitelist);
	invitelist.AddItem(new BString(contactaccount));
	if (!keepMessages) {
		dropped->AddList(&messagelist);
		messagelist.MakeEmpty();
	}
}


void
MsnChatSession::ReportUndeliverable(BList* dropped, const BString& account)
{
	for (int32 i = 0; i < dropped->CountItems(); i++) {
		BString* payload = static_cast<BString*>(dropped->ItemAt(i));
		bool invitation = payload->Compare(kInvitationHeader, kInvitationHeaderLength) == 0;
		int32 headerLength = invitation ? kInvitationHeaderLength : kMessageHeaderLength;
		BString content;
		payload->CopyInto(content, headerLength, payload->Length() - headerLength);
		BMessage undeliverable(invitation ? kInvitationUndeliverable : kMessageUndeliverable);
		undeliverable.AddString("account", account);
		undeliverable.AddString(invitation ? "body" : "text", content);
		Raise(&undeliverable);
	}
	EmptyList(dropped);
}


void
MsnChatSession::Subscribe(BLooper* looper)
{
	Observable::Subscribe(looper);
	if (looper == NULL)
		return;
	BMessenger target(looper, looper);
	// Events raised meanwhile are held too and go out with the next batch, so
	// the first subscriber sees them all in order.
	for (;;) {
		BList batch;
		{
			BAutolock lock(stateLock);
			if (heldEvents.IsEmpty()) {
				delivering = true;
				return;
			}
			batch.AddList(&heldEvents);
			heldEvents.MakeEmpty();
		}
		for (int32 i = 0; i < batch.CountItems(); i++) {
			BMessage* event = static_cast<BMessage*>(batch.ItemAt(i));
			target.SendMessage(event);
			delete event;
		}
	}
}


void
MsnChatSession::Watch(BLooper* looper)
{
	Observable::Subscribe(looper);
}


void
MsnChatSession::Raise(BMessage* event)
{
	{
		BAutolock lock(stateLock);
		if (!delivering) {
			if (heldEvents.CountItems() < kMaxHeldEvents)
				heldEvents.AddItem(new BMessage(*event));
			return;
		}
	}
	NotifyObservers(event);
}


const MsnSession::DispatchRow<MsnChatSession>*
MsnChatSession::DispatchTable()
{
	typedef MsnChatSession S;
	typedef const BString& M;
	static const DispatchRow<MsnChatSession> table[] = {
		{ "IRO", NULL, [](S& s, M m) { s.CommandIRO(Field(m, 5), Field(m, 6)); } },
		{ "ANS", NULL, [](S& s, M) { s.CommandANS(); } },
		{ "MSG", NULL, [](S& s, M m) { s.CommandMSG(m); } },
		{ "BYE", NULL, [](S& s, M m) { s.CommandBYE(Field(m, 2)); } },
		{ "USR", NULL, [](S& s, M) { s.CommandUSR(); } },
		// RINGING: the invitation is on its way; JOI or an error follows.
		{ "CAL", NULL, [](S&, M) {} },
		{ "JOI", NULL, [](S& s, M m) { s.CommandJOI(Field(m, 2), Field(m, 3)); } },
		{ "215", NULL,
		        [](S& s, M m) {
		            // Only the first invitation can be the user inviting himself.
		            if (Field(m, 2) == "1")
			            s.CommandRefused("215", "You can not send messages to yourself");
		        } },
		{ "217", NULL,
		        [](S& s, M) {
		            s.CommandRefused("217", "You can not send messages to people who are offline");
		        } },
		{ NULL, NULL, NULL },
	};
	return table;
}


void
MsnChatSession::HandleMessage(BString message)
{
	if (!Dispatch(DispatchTable(), *this, message))
		MsnSession::HandleMessage(message);
}


void
MsnChatSession::CommandIRO(BString acc, BString nick)
{
	Joined(acc, nick, false);
}


void
MsnChatSession::CommandANS()
{
	{
		BAutolock lock(stateLock);
		if (state == kLoggingIn)
			MoveTo(kConnected);
	}
	FlushMessages();
}


void
MsnChatSession::CommandMSG(BString message)
{
	BString acc = Decoded(Field(message, 2));
	BString nick = Decoded(Field(message, 3));
	BString type = ContentType(message);
	if (type == "text/x-msmsgscontrol") {
		BMessage typing(kTypingNotification);
		typing.AddString("account", acc);
		typing.AddString("nickname", nick);
		Raise(&typing);
		return;
	}
	int32 blankLine = message.FindFirst("\r\n\r\n");
	if (blankLine >= 0 && type == "text/x-msmsgsinvite") {
		BString body;
		message.CopyInto(body, blankLine + 4, message.Length() - blankLine - 4);
		BMessage invitation(kInvitationReceived);
		invitation.AddString("account", acc);
		invitation.AddString("nickname", nick);
		invitation.AddString("body", body);
		invitation.AddPointer("session", static_cast<MsnSession*>(this));
		Raise(&invitation);
		return;
	}
	if (type != "text/plain" || blankLine < 0)
		return;
	BString text;
	message.CopyInto(text, blankLine + 4, message.Length() - blankLine - 4);
	text.RemoveAll("\r");
	BMessage received(kTextMessageReceived);
	received.AddString("account", acc);
	received.AddString("nickname", nick);
	received.AddString("text", text);
	Raise(&received);
}


void
MsnChatSession::CommandBYE(BString acc)
{
	URLDecode(acc);
	bool last;
	{
		// Counted before the event, so a window laying itself out on it reads
		// the new number.
		BAutolock lock(stateLock);
		// The user himself never counted as a participant.
		if (acc.ICompare(ownaccount) == 0)
			return;
		if (nbcontacts > 0)
			nbcontacts--;
		last = nbcontacts == 0;
		if (last)
			contactaccount = acc;
	}
	// Whoever left last is invited again when the user writes next; the
	// session is idle before the window hears of it, so a text typed in
	// answer asks for a new switchboard instead of going to an empty one.
	if (last)
		Logout();
	BMessage left(kParticipantLeft);
	left.AddString("account", acc);
	Raise(&left);
}


void
MsnChatSession::CommandUSR()
{
	{
		BAutolock lock(stateLock);
		if (state == kLoggingIn)
			MoveTo(kConnected);
	}
	FlushInvites();
}


void
MsnChatSession::CommandJOI(BString acc, BString nick)
{
	Joined(acc, nick, true);
}


// A participant listed on arrival (IRO) or newly joined after an invitation;
// the queued texts go out once every invitee is there.
void
MsnChatSession::Joined(BString acc, BString nick, bool invited)
{
	URLDecode(acc);
	URLDecode(nick);
	bool allJoined = false;
	{
		BAutolock lock(stateLock);
		// Some switchboards list the user himself (a JOI before the IRO
		// lines of an answered invitation): he is no participant.
		if (acc.ICompare(ownaccount) == 0)
			return;
		nbcontacts++;
		if (invited) {
			invitespending--;
			allJoined = invitespending == 0;
		}
	}
	BMessage joined(kParticipantJoined);
	joined.AddString("account", acc);
	joined.AddString("nickname", nick);
	Raise(&joined);
	if (allJoined)
		FlushMessages();
}


void
MsnChatSession::CommandRefused(const char* number, const char* text)
{
	// The receive thread waits for the user, then this connection ends.
	BAlert* alert = new BAlert(number, text, "Ok", NULL, NULL, B_WIDTH_AS_USUAL, B_INFO_ALERT);
	alert->Go();
	Disconnect();
}


void
MsnChatSession::ConnectionLost()
{
	BList dropped;
	BString account;
	{
		BAutolock lock(stateLock);
		Reset(false, &dropped);
		account = contactaccount;
	}
	ReportUndeliverable(&dropped, account);
	BMessage lost(kConnectionLost);
	lost.AddPointer("session", static_cast<MsnSession*>(this));
	Raise(&lost);
}


void
MsnChatSession::FlushInvites()
{
	BList accounts;
	{
		BAutolock lock(stateLock);
		if (state != kConnected && state != kSending)
			return;
		accounts.AddList(&invitelist);
		invitelist.MakeEmpty();
	}
	for (int32 i = 0; i < accounts.CountItems(); i++)
		WriteInvite(*static_cast<BString*>(accounts.ItemAt(i)));
	EmptyList(&accounts);
}


void
MsnChatSession::FlushMessages()
{
	{
		BAutolock lock(stateLock);
		if (!MoveTo(kSending))
			return;
	}
	// Texts typed while a batch goes out queue behind it and leave with the
	// next one, so the order stays the order of typing.
	for (;;) {
		BList batch;
		{
			BAutolock lock(stateLock);
			if (state != kSending)
				return;
			if (messagelist.IsEmpty()) {
				MoveTo(kConnected);
				return;
			}
			batch.AddList(&messagelist);
			messagelist.MakeEmpty();
		}
		for (int32 i = 0; i < batch.CountItems(); i++)
			WritePayload(*static_cast<BString*>(batch.ItemAt(i)));
		EmptyList(&batch);
	}
}


BString
MsnChatSession::GetAccount() const
{
	BAutolock lock(stateLock);
	return contactaccount;
}


BString
MsnChatSession::GetNickname() const
{
	BAutolock lock(stateLock);
	return contactnickname;
}


ChatSessionOwner*
MsnChatSession::GetSession() const
{
	return owner;
}


int32
MsnChatSession::GetNbContacts() const
{
	BAutolock lock(stateLock);
	return nbcontacts;
}


int32
MsnChatSession::GetInvitesPending() const
{
	BAutolock lock(stateLock);
	return invitespending;
}


bool
MsnChatSession::IsConnected() const
{
	BAutolock lock(stateLock);
	return state == kConnected || state == kSending;
}


bool
MsnChatSession::IsConnecting() const
{
	BAutolock lock(stateLock);
	return state == kWaitingForSwitchboard || state == kLoggingIn;
}


int32
MsnChatSession::CountQueuedMessages() const
{
	BAutolock lock(stateLock);
	return messagelist.CountItems();
}


bool
MsnChatSession::MoveTo(State next)
{
	if (!IsLegalMove(state, next))
		return false;
	state = next;
	return true;
}


bool
MsnChatSession::IsLegalMove(State from, State to)
{
	if (from == kClosed)
		return false;
	switch (to) {
	case kIdle:
	case kClosed:
		return true;
	case kWaitingForSwitchboard:
		return from == kIdle;
	case kLoggingIn:
		return from == kIdle || from == kWaitingForSwitchboard || from == kLoggingIn;
	case kConnected:
		return from == kLoggingIn || from == kSending;
	case kSending:
		return from == kConnected;
	}
	return false;
}


void
MsnChatSession::EmptyList(BList* list)
{
	for (int32 i = 0; i < list->CountItems(); i++)
		delete static_cast<BString*>(list->ItemAt(i));
	list->MakeEmpty();
}

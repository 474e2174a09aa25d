#include <algorithm>
#include <cctype>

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
    , writingPayload(false)
    , requestWanted(false)
    , sender(
              "SB_sender", [this] { return SendSome(); }, [this] { FlushBeforeStop(); })
    , logReleased(false)
    , givenUp(0)
{
	transactionID = 1;
	queuedBytes = 0;
	joinTimeout = kJoinTimeout;
	joinDeadline = 0;
	sender.Start();
	if (owner != NULL)
		owner->AdoptChatSession(this);
}


MsnChatSession::~MsnChatSession()
{
	// No handler may run on a half-destroyed session.
	End();
	EmptyList(&invitelist);
	EmptyList(&messagelist);
	for (int32 i = 0; i < heldEvents.CountItems(); i++)
		delete static_cast<BMessage*>(heldEvents.ItemAt(i));
	for (int32 i = 0; i < heldLog.CountItems(); i++)
		delete static_cast<BMessage*>(heldLog.ItemAt(i));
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
MsnChatSession::LoginAt(const BNetAddress& address, BString acc, BString authentication)
{
	SetOwnAccount(acc);
	OpenAt(address, "USR", acc << " " << authentication);
}


void
MsnChatSession::AnswerAt(
        const BNetAddress& address, BString acc, BString authentication, BString ID)
{
	SetOwnAccount(acc);
	OpenAt(address, "ANS", acc << " " << authentication << " " << ID);
}


void
MsnChatSession::OpenAt(const BNetAddress& address, const char* command, BString arguments)
{
	BAutolock lock(stateLock);
	Queue(Outgoing::kOpen, command, arguments);
	outgoing.back().address = address;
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
		if (!gone)
			Queue(Outgoing::kCommand, command, arguments);
	}
	// A window closed during the hand-over: the switchboard is not used.
	if (gone) {
		MsnSession::Disconnect();
		return;
	}
	StartReceiveThread();
}


void
MsnChatSession::Invite(BString account)
{
	// An account from a server line holding a line break is never sent.
	if (AccountForWire(account).IsEmpty())
		return;
	BAutolock lock(stateLock);
	if (state == kClosed)
		return;
	invitespending++;
	if (state == kConnected)
		QueueInvite(account);
	else {
		invitelist.AddItem(new BString(account));
		AskForSwitchboard();
	}
}


bool
MsnChatSession::SendMessage(BString text)
{
	BString payload(kMessageHeader);
	payload << text;
	return SendPayload(payload);
}


bool
MsnChatSession::SendInvitation(BString body)
{
	BString payload(kInvitationHeader);
	payload << body;
	return SendPayload(payload);
}


// Texts and invitations wait in one queue, as whole payloads, so they go
// out in the order they were given. Whether one goes out now is decided
// under the same lock as a participant's leaving, and it is queued for the
// sending thread in that step: a leaving handled after it finds the text
// queued and reports it, never a text written to nobody.
bool
MsnChatSession::SendPayload(const BString& payload)
{
	BAutolock lock(stateLock);
	if (state == kClosed || queuedBytes + payload.Length() > kMaxQueuedBytes)
		return false;
	queuedBytes += payload.Length();
	// Before the first participant is there, a text would reach nobody;
	// and while older texts wait, a new one goes behind them.
	bool someoneThere = nbcontacts > 0 || invitespending <= 0;
	if (state == kConnected && someoneThere && messagelist.IsEmpty())
		Queue(Outgoing::kPayload, "MSG", BString(), payload);
	else {
		messagelist.AddItem(new BString(payload));
		AskForSwitchboard();
	}
	return true;
}


// The request goes to the notification session from the sending thread, so
// the caller never waits for that connection either. Called with stateLock
// held.
void
MsnChatSession::AskForSwitchboard()
{
	if (!MoveTo(kWaitingForSwitchboard))
		return;
	requestWanted = true;
	sender.Wake();
}


void
MsnChatSession::Queue(Outgoing::Kind kind, const BString& command, const BString& arguments,
        const BString& payload)
{
	Outgoing item;
	item.kind = kind;
	item.command = command;
	item.arguments = arguments;
	item.payload = payload;
	if (kind == Outgoing::kPayload)
		item.arguments << "U " << payload.Length();
	item.connection = ConnectionNumber();
	outgoing.push_back(item);
	sender.Wake();
}


void
MsnChatSession::QueueInvite(BString account)
{
	Queue(Outgoing::kCommand, "CAL", AccountForWire(account));
}


void
MsnChatSession::Logout()
{
	EndConversation(NULL);
}


void
MsnChatSession::EndConversation(const char* code)
{
	BList dropped;
	BString account;
	bool wasConnected;
	{
		BAutolock lock(stateLock);
		wasConnected = state == kConnected;
		Reset(false, &dropped);
		// The switchboard answers by closing the connection.
		if (wasConnected)
			Queue(Outgoing::kLast, "OUT", BString());
		account = contactaccount;
	}
	// Nothing more of this connection is handled; the sending thread closes
	// it after the "OUT".
	if (wasConnected)
		StopReading();
	else
		MsnSession::Disconnect();
	ReportUndeliverable(&dropped, account, code);
}


void
MsnChatSession::Disconnect()
{
	DropSwitchboard(NULL, true);
}


void
MsnChatSession::Refused(const char* code)
{
	DropSwitchboard(code, true);
}


void
MsnChatSession::DropSwitchboard(const char* code, bool close)
{
	BList dropped;
	BString account;
	{
		BAutolock lock(stateLock);
		Reset(false, &dropped);
		account = contactaccount;
	}
	if (close)
		MsnSession::Disconnect();
	ReportUndeliverable(&dropped, account, code);
}


void
MsnChatSession::Close(UndeliveredHook undelivered)
{
	bool wasConnected;
	BList dropped;
	BString account;
	{
		BAutolock lock(stateLock);
		wasConnected = state == kConnected;
		MoveTo(kClosed);
		closedUndelivered = undelivered;
		// What is queued for the switchboard still goes out, then "OUT".
		if (wasConnected)
			Queue(Outgoing::kLast, "OUT", BString());
		else
			Reset(false, &dropped);
		account = contactaccount;
	}
	if (owner != NULL)
		owner->WithdrawChatSession(this);
	if (wasConnected)
		StopReading();
	else
		MsnSession::Disconnect();
	ReportUndeliverable(&dropped, account);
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
	joinDeadline = 0;
	EmptyList(&invitelist);
	invitelist.AddItem(new BString(contactaccount));
	// Nothing meant for that switchboard is written any more; texts not
	// written yet wait for the next one, or are reported. A connection's
	// last command and a hand-over still to make stay.
	BList unwritten;
	std::deque<Outgoing> kept;
	for (Outgoing& item : outgoing) {
		if (item.kind == Outgoing::kPayload)
			unwritten.AddItem(new BString(item.payload));
		else if (item.kind != Outgoing::kCommand)
			kept.push_back(item);
	}
	outgoing.swap(kept);
	unwritten.AddList(&messagelist);
	messagelist.MakeEmpty();
	if (keepMessages)
		messagelist.AddList(&unwritten);
	else {
		for (int32 i = 0; i < unwritten.CountItems(); i++)
			queuedBytes -= static_cast<BString*>(unwritten.ItemAt(i))->Length();
		dropped->AddList(&unwritten);
	}
}


void
MsnChatSession::ReportUndeliverable(BList* dropped, const BString& account, const char* code)
{
	UndeliveredHook hook;
	if (!dropped->IsEmpty()) {
		BAutolock lock(stateLock);
		hook = closedUndelivered;
	}
	for (int32 i = 0; i < dropped->CountItems(); i++) {
		BString* payload = static_cast<BString*>(dropped->ItemAt(i));
		bool invitation = payload->Compare(kInvitationHeader, kInvitationHeaderLength) == 0;
		int32 headerLength = invitation ? kInvitationHeaderLength : kMessageHeaderLength;
		BString content;
		payload->CopyInto(content, headerLength, payload->Length() - headerLength);
		if (!invitation)
			givenUp++;
		if (hook && !invitation) {
			hook(content);
			continue;
		}
		BMessage undeliverable(invitation ? kInvitationUndeliverable : kMessageUndeliverable);
		undeliverable.AddString("account", account);
		undeliverable.AddString(invitation ? "body" : "text", content);
		if (code != NULL && code[0] != '\0')
			undeliverable.AddString("code", code);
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
	// A window shows no log: unless a watcher came first, what was held for
	// one goes.
	BList dropped;
	{
		BAutolock lock(stateLock);
		if (!logReleased) {
			dropped.AddList(&heldLog);
			heldLog.MakeEmpty();
			logReleased = true;
		}
	}
	for (int32 i = 0; i < dropped.CountItems(); i++)
		delete static_cast<BMessage*>(dropped.ItemAt(i));
	SendHeld(&heldEvents, &delivering, looper);
}


void
MsnChatSession::WatchLog(BLooper* looper)
{
	MsnSession::WatchLog(looper);
	if (looper != NULL)
		SendHeld(&heldLog, &logReleased, looper);
}


bool
MsnChatSession::LogWanted() const
{
	return !logReleased || MsnSession::LogWanted();
}


void
MsnChatSession::SendHeld(BList* held, std::atomic<bool>* released, BLooper* looper)
{
	BMessenger target(looper, looper);
	// What is raised meanwhile is held too and goes out with the next batch,
	// so the looper sees it all in order.
	for (;;) {
		BList batch;
		{
			BAutolock lock(stateLock);
			if (*released)
				return;
			if (held->IsEmpty()) {
				*released = true;
				return;
			}
			batch.AddList(held);
			held->MakeEmpty();
		}
		for (int32 i = 0; i < batch.CountItems(); i++) {
			BMessage* message = static_cast<BMessage*>(batch.ItemAt(i));
			target.SendMessage(message);
			delete message;
		}
	}
}


void
MsnChatSession::PublishLogLine(BMessage* line)
{
	{
		BAutolock lock(stateLock);
		if (!logReleased) {
			if (heldLog.CountItems() < kMaxHeldEvents)
				heldLog.AddItem(new BMessage(*line));
			return;
		}
	}
	MsnSession::PublishLogLine(line);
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
	if (Dispatch(DispatchTable(), *this, message))
		return;
	BString word = Field(message, 1);
	if (word.Length() == 3 && isdigit(word[0]) && isdigit(word[1]) && isdigit(word[2]))
		CommandError(word, Field(message, 2));
	else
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
MsnChatSession::CommandError(BString number, BString id)
{
	bool refused;
	{
		BAutolock lock(stateLock);
		if (id == "0") {
			// The switchboard would not take the log-in or the answer.
			refused = true;
		} else if (invitespending > 0) {
			// An invitation refused (the only command of ours with an id
			// that a switchboard answers with an error): over when nobody
			// is there or coming.
			invitespending--;
			refused = nbcontacts == 0 && invitespending <= 0 && state == kConnected;
		} else
			refused = false;
	}
	if (!refused)
		return;
	if (id == "0")
		DropSwitchboard(number.String(), true);
	else
		EndConversation(number.String());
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
		EndConversation(NULL);
	BMessage left(kParticipantLeft);
	left.AddString("account", acc);
	Raise(&left);
}


void
MsnChatSession::CommandUSR()
{
	{
		BAutolock lock(stateLock);
		if (state == kLoggingIn && MoveTo(kConnected) && nbcontacts == 0) {
			// Whoever is invited now has a bound to come.
			joinDeadline = system_time() + joinTimeout;
			sender.Wake();
		}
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
	// A nickname past the bound is not kept (what a server sends must not
	// grow without limit); the participant still joins, shown by his account.
	if (nick.Length() > kMaxNicknameLength) {
		LogRefused("a participant's nickname over the bound", nick);
		nick = acc;
	}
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
		joinDeadline = 0;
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
	// The user is told without the receive thread waiting for him: a
	// sign-out or quit that ends this conversation never waits on the alert.
	TellUser(number, text);
	DropSwitchboard(number, true);
}


void
MsnChatSession::ConnectionLost()
{
	DropSwitchboard(NULL, false);
	BMessage lost(kConnectionLost);
	lost.AddPointer("session", static_cast<MsnSession*>(this));
	Raise(&lost);
}


void
MsnChatSession::FlushInvites()
{
	BAutolock lock(stateLock);
	if (state != kConnected)
		return;
	for (int32 i = 0; i < invitelist.CountItems(); i++)
		QueueInvite(*static_cast<BString*>(invitelist.ItemAt(i)));
	EmptyList(&invitelist);
}


void
MsnChatSession::FlushMessages()
{
	// The queued texts go to the sending thread in one step, so a text typed
	// meanwhile goes behind them.
	BAutolock lock(stateLock);
	if (state != kConnected)
		return;
	for (int32 i = 0; i < messagelist.CountItems(); i++)
		Queue(Outgoing::kPayload, "MSG", BString(), *static_cast<BString*>(messagelist.ItemAt(i)));
	EmptyList(&messagelist);
}


// Writes what is queued, one thing at a time and in order; between writes
// the thread waits for more, or for the bound an invitee has to join.
bigtime_t
MsnChatSession::SendSome()
{
	CheckJoinDeadline();
	Request();
	WriteNext(false);
	BAutolock lock(stateLock);
	if (!outgoing.empty() || requestWanted)
		return 0;
	if (joinDeadline > 0)
		return std::max<bigtime_t>(joinDeadline - system_time(), 0);
	return B_INFINITE_TIMEOUT;
}


void
MsnChatSession::StopSending()
{
	sender.Stop(kStopTimeout);
}


void
MsnChatSession::End()
{
	StopSending();
	// A last "OUT" gets its moment; a thread stuck on a switchboard that
	// stopped reading is freed by the close below, and what it had left
	// fails on the closed connection and is given up before the join.
	sender.WaitUntilFlushed();
	StopReceiveThread();
	sender.Join();
}


// The session is going: what is queued for the switchboard still goes out
// (then its "OUT") while the destructor waits; no new connection is made.
void
MsnChatSession::FlushBeforeStop()
{
	while (WriteNext(true)) { }
}


void
MsnChatSession::Request()
{
	{
		BAutolock lock(stateLock);
		bool wanted = requestWanted;
		requestWanted = false;
		// The need may have gone meanwhile (a window closed, a reset).
		if (!wanted || state != kWaitingForSwitchboard)
			return;
	}
	if (owner != NULL)
		owner->RequestChat(this);
}


void
MsnChatSession::CheckJoinDeadline()
{
	{
		BAutolock lock(stateLock);
		if (joinDeadline == 0 || system_time() < joinDeadline)
			return;
		joinDeadline = 0;
		if (state != kConnected || nbcontacts > 0)
			return;
	}
	EndConversation(NULL);
}


bool
MsnChatSession::WriteNext(bool stopping)
{
	Outgoing item;
	{
		BAutolock lock(stateLock);
		if (outgoing.empty() || (sender.Stopping() && !stopping))
			return false;
		item = outgoing.front();
		outgoing.pop_front();
		if (item.kind == Outgoing::kPayload) {
			queuedBytes -= item.payload.Length();
			writingPayload = true;
		}
	}
	switch (item.kind) {
	case Outgoing::kOpen: {
		{
			BAutolock lock(stateLock);
			if (state == kClosed || sender.Stopping())
				return true;
		}
		// A switchboard out of reach: the receive thread meets the failed
		// connection and reports it as lost.
		MsnSession::Connect(item.address);
		StartSession(item.command.String(), item.arguments);
		break;
	}
	case Outgoing::kLast:
		SendLastOn(item.connection, item.command);
		break;
	case Outgoing::kCommand:
		WriteCommand(item.command, item.arguments, BString(), NULL, item.connection);
		break;
	case Outgoing::kPayload:
		// A text that did not go out whole is reported; the connection is
		// closed by then, or was already.
		if (WriteCommand(item.command, item.arguments, item.payload, NULL, item.connection)
		        != B_OK) {
			BList dropped;
			dropped.AddItem(new BString(item.payload));
			ReportUndeliverable(&dropped, GetAccount());
		}
		{
			BAutolock lock(stateLock);
			writingPayload = false;
		}
		break;
	}
	return true;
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
	return state == kConnected;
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
	int32 count = messagelist.CountItems() + (writingPayload ? 1 : 0);
	for (const Outgoing& item : outgoing) {
		if (item.kind == Outgoing::kPayload)
			count++;
	}
	return count;
}


int32
MsnChatSession::CountGivenUp() const
{
	return givenUp;
}


void
MsnChatSession::SetJoinTimeout(bigtime_t timeout)
{
	BAutolock lock(stateLock);
	joinTimeout = timeout;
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
		return from == kLoggingIn;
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

#include <Alert.h>
#include <Autolock.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

#include "EventCodes.h"
#include "MsnChatSession.h"
#include "MsnMainSession.h"

namespace {

BString
Word(const BString& message, int index)
{
	return MsnSession::Split(message, index, ' ');
}


BString
Decoded(BString text)
{
	MsnSession::URLDecode(text);
	return text;
}

} // namespace


const char* const MsnChatSession::kMessageHeader
        = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n";


MsnChatSession::MsnChatSession(BString account, BString nickname, MsnMainSession* session)
    : stateLock("chat session state")
    , nbcontacts(0)
    , invitespending(0)
    , connected(false)
    , connecting(false)
    , contactaccount(account)
    , contactnickname(nickname)
    , msnMainSession(session)
    , loggingin(false)
    , flushing(false)
    , closed(false)
    , delivering(false)
{
	transactionID = 1;
	if (msnMainSession != NULL)
		msnMainSession->AdoptChatSession(this);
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
	StartSession("USR", acc << " " << authentication);
}


void
MsnChatSession::Answer(BString acc, BString authentication, BString ID)
{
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
		gone = closed;
		if (!gone)
			loggingin = true;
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
	bool sendNow = false;
	bool request = false;
	{
		BAutolock lock(stateLock);
		if (closed)
			return;
		invitespending++;
		if (connected)
			sendNow = true;
		else {
			invitelist.AddItem(new BString(account));
			if (!connecting && !loggingin) {
				connecting = true;
				request = true;
			}
		}
	}
	if (sendNow)
		WriteInvite(account);
	if (request && msnMainSession != NULL)
		msnMainSession->RequestChat(this);
}


void
MsnChatSession::SendMessage(BString text)
{
	bool sendNow = false;
	bool request = false;
	{
		BAutolock lock(stateLock);
		if (closed)
			return;
		// Before the first participant is there, a text would reach nobody;
		// and while older texts wait, a new one goes behind them.
		bool someoneThere = nbcontacts > 0 || invitespending <= 0;
		if (connected && someoneThere && !flushing && messagelist.IsEmpty())
			sendNow = true;
		else {
			messagelist.AddItem(new BString(text));
			if (!connected && !connecting && !loggingin) {
				connecting = true;
				request = true;
			}
		}
	}
	if (sendNow)
		WriteMessage(text);
	if (request && msnMainSession != NULL)
		msnMainSession->RequestChat(this);
}


void
MsnChatSession::WriteMessage(const BString& text)
{
	BString arguments("U ");
	arguments << static_cast<int32>(62 + text.Length());
	BString payload(kMessageHeader);
	payload << text;
	SendCommand("MSG", arguments, payload);
}


void
MsnChatSession::WriteInvite(BString account)
{
	URLEncode(account);
	SendCommand("CAL", account);
}


void
MsnChatSession::Logout()
{
	bool wasConnected;
	{
		BAutolock lock(stateLock);
		wasConnected = connected;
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
	{
		BAutolock lock(stateLock);
		closed = true;
	}
	if (msnMainSession != NULL)
		msnMainSession->WithdrawChatSession(this);
	Logout();
}


void
MsnChatSession::PrepareForSwitchboard()
{
	{
		BAutolock lock(stateLock);
		Reset(true, NULL);
		loggingin = true;
	}
	MsnSession::Disconnect();
}


void
MsnChatSession::Reset(bool keepMessages, BList* dropped)
{
	connected = false;
	connecting = false;
	loggingin = false;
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
		BString* text = static_cast<BString*>(dropped->ItemAt(i));
		BMessage undeliverable(kMessageUndeliverable);
		undeliverable.AddString("account", account);
		undeliverable.AddString("text", *text);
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


void
MsnChatSession::HandleMessage(BString message)
{
	BString command = Word(message, 1);
	if (command == "IRO")
		CommandIRO(Word(message, 5), Word(message, 6));
	else if (command == "ANS")
		CommandANS();
	else if (command == "MSG")
		CommandMSG(message);
	else if (command == "BYE")
		CommandBYE(Word(message, 2));
	else if (command == "USR")
		CommandUSR();
	else if (command == "CAL") {
		// RINGING: the invitation is on its way; JOI or an error follows.
	} else if (command == "JOI")
		CommandJOI(Word(message, 2), Word(message, 3));
	else if (command == "215") {
		// Only the first invitation can be the user inviting himself.
		if (Word(message, 2) == "1")
			CommandRefused("215", "You can not send messages to yourself");
	} else if (command == "217")
		CommandRefused("217", "You can not send messages to people who are offline");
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
		connected = true;
		loggingin = false;
	}
	FlushMessages();
}


void
MsnChatSession::CommandMSG(BString message)
{
	BString acc = Decoded(Word(message, 2));
	BString nick = Decoded(Word(message, 3));
	if (message.FindFirst("text/x-msmsgscontrol") >= 0) {
		BMessage typing(kTypingNotification);
		typing.AddString("account", acc);
		typing.AddString("nickname", nick);
		Raise(&typing);
		return;
	}
	if (message.FindFirst("text/plain") < 0)
		return;
	int32 blankLine = message.FindFirst("\r\n\r\n");
	if (blankLine < 0)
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
		connected = true;
		loggingin = false;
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
		if (!connected)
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
		if (flushing)
			return;
		flushing = true;
	}
	// Texts typed while a batch goes out queue behind it and leave with the
	// next one, so the order stays the order of typing.
	for (;;) {
		BList batch;
		{
			BAutolock lock(stateLock);
			if (!connected || messagelist.IsEmpty()) {
				flushing = false;
				return;
			}
			batch.AddList(&messagelist);
			messagelist.MakeEmpty();
		}
		for (int32 i = 0; i < batch.CountItems(); i++)
			WriteMessage(*static_cast<BString*>(batch.ItemAt(i)));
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


MsnMainSession*
MsnChatSession::GetSession() const
{
	return msnMainSession;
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
	return connected;
}


bool
MsnChatSession::IsConnecting() const
{
	BAutolock lock(stateLock);
	return connecting || loggingin;
}


int32
MsnChatSession::CountQueuedMessages() const
{
	BAutolock lock(stateLock);
	return messagelist.CountItems();
}


void
MsnChatSession::EmptyList(BList* list)
{
	for (int32 i = 0; i < list->CountItems(); i++)
		delete static_cast<BString*>(list->ItemAt(i));
	list->MakeEmpty();
}

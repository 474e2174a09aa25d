#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <Autolock.h>
#include <Message.h>

#include "Contact.h"
#include "EventCodes.h"
#include "Group.h"
#include "KeepAlive.h"
#include "MsnChatSession.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "PassportExchange.h"
#include "ServerSettings.h"

namespace {

// A decimal field as atoi reads it (0 without digits), kept within int.
int
Number(const BString& text)
{
	long value = std::strtol(text.String(), NULL, 10);
	if (value > INT_MAX)
		return INT_MAX;
	if (value < INT_MIN)
		return INT_MIN;
	return static_cast<int>(value);
}


// A nickname or group name as the server sent it (encoded) within its
// bound; a line carrying a longer one is not taken, so what a server sends
// cannot grow the store without limit.
bool
Fits(const BString& wire, int32 bound, const char* what)
{
	if (wire.Length() <= bound)
		return true;
	MsnSession::LogRefused(what, wire);
	return false;
}


bool
NicknameFits(const BString& wire)
{
	return Fits(wire, MsnSession::kMaxNicknameLength, "a line with a nickname over the bound");
}


bool
GroupNameFits(const BString& wire)
{
	return Fits(wire, GroupChanges::kMaxNameLength, "a line with a group name over the bound");
}


bool
AllDigits(const BString& text)
{
	if (text.IsEmpty())
		return false;
	for (int32 i = 0; i < text.Length(); i++) {
		if (!isdigit(static_cast<unsigned char>(text[i])))
			return false;
	}
	return true;
}


// A server's error answer starts with a three-digit number.
bool
IsErrorNumber(const BString& word)
{
	return word.Length() == 3 && AllDigits(word);
}


} // namespace


const char* const MsnMainSession::kAuthenticationFailedText
        = "Authentication failed !\nVerify that your account and password are correct.";


MsnMainSession::MsnMainSession()
    : msnMainSessionData(new MsnMainSessionData())
    , nsRedirections(0)
    , passport(new PassportExchange())
    , keepAlive(new KeepAlive(this))
    , signedInBefore(false)
    , groupChanges([this](const GroupChanges::Step& step) {
	    return SendCommand(step.command, step.arguments);
    })
    , connectingThread(-1)
    , connectingAbandoned(false)
    , connectingDone(true)
{
	// No window thread waits on the server: everything goes out from there.
	StartSendingThread();
}


MsnMainSession::~MsnMainSession()
{
	// The receive thread's handlers use the store: it ends before the store.
	StopReceiving();
	// Nothing hands out switchboards any more.
	EndChatSessions();
	// After the chat sessions, which may still ask for a switchboard.
	StopSendingThread();
	delete msnMainSessionData;
	delete passport;
	delete keepAlive;
}


void
MsnMainSession::Login(BString acc, const char* pass, BString status)
{
	_SetAccount(acc, pass);
	_SignIn(status);
}


void
MsnMainSession::_SetAccount(const BString& acc, const char* pass)
{
	BAutolock lock(accountLock);
	account = acc;
	password.SetTo(pass);
}


void
MsnMainSession::SignIn(BString acc, const char* pass, BString status)
{
	// The attempt before has reported its outcome already.
	_JoinConnecting(false);
	_SetAccount(acc, pass);
	connectingStatus = status;
	connectingAbandoned = false;
	connectingDone = false;
	connectingThread = spawn_thread(_Connecting, "NS_connect", B_NORMAL_PRIORITY, this);
	if (connectingThread < 0 || resume_thread(connectingThread) != B_OK) {
		connectingThread = -1;
		connectingDone = true;
		BMessage failed(kConnectionLost);
		failed.AddPointer("session", this);
		NotifyObservers(&failed);
	}
}


int32
MsnMainSession::_Connecting(void* data)
{
	MsnMainSession* session = static_cast<MsnMainSession*>(data);
	if (session->Connect()) {
		if (!session->connectingAbandoned)
			session->_SignIn(session->connectingStatus);
	} else if (!session->connectingAbandoned) {
		BMessage failed(kConnectionLost);
		failed.AddPointer("session", session);
		session->NotifyObservers(&failed);
	}
	session->connectingDone = true;
	return 0;
}


void
MsnMainSession::_JoinConnecting(bool abandon)
{
	if (connectingThread < 0)
		return;
	if (abandon) {
		connectingAbandoned = true;
		// Again and again: the attempt may not have made its socket yet
		// when the first close comes.
		while (!connectingDone) {
			Disconnect();
			snooze(20000);
		}
	}
	status_t result;
	wait_for_thread(connectingThread, &result);
	connectingThread = -1;
}


void
MsnMainSession::_SignIn(BString status)
{
	passport->Reset();
	{
		BAutolock lock(accountLock);
		initialstatus = status;
		nsRedirections = 0;
	}
	// The deadline is in force before the receive thread first waits: set
	// later, it would not reach a read already under way.
	_ExpectSignInAnswer();
	StartReceiveThread();
	Authenticate();
}


void
MsnMainSession::Authenticate()
{
	// Ids start again on a new connection: changes sent on an earlier one
	// are never answered, and their ids must not match new answers.
	groupChanges.Clear();
	_ExpectSignInAnswer();
	SendCommand("VER", "MSNP8 CVR0");
}


// Each answer of the dispatch and notification servers during sign-in has
// a deadline; the Passport exchange in between is bounded by its own.
void
MsnMainSession::_ExpectSignInAnswer()
{
	SetAnswerDeadline(static_cast<bigtime_t>(ServerSettings::Current().SigninTimeout()) * 1000000);
}


void
MsnMainSession::Logout()
{
	keepAlive->Stop();
	passport->Abort();
	// What is queued goes out first, within a bound, then the connection ends.
	SendLast("OUT");
	// No sign-in follows a sign-out: the password is no longer needed.
	BAutolock lock(accountLock);
	password.Clear();
}


bool
MsnMainSession::SignInAgain()
{
	BString status;
	{
		BAutolock lock(accountLock);
		status = initialstatus;
	}
	// The status the user had, Hidden included, not the one he signed in with.
	BString current = msnMainSessionData->GetStatus();
	if (!current.IsEmpty() && current != "FLN")
		status = current;
	{
		// What the user asked for last, when the server never confirmed it
		// (it went out on the lost connection, or after it).
		BAutolock lock(accountLock);
		if (!askedStatus.IsEmpty())
			status = askedStatus;
		wantedNickname
		        = askedNickname.IsEmpty() ? msnMainSessionData->GetNickname() : askedNickname;
	}
	if (!Connect())
		return false;
	// The same account and password, kept from the first sign-in.
	_SignIn(status);
	return true;
}


bool
MsnMainSession::HasSignedIn() const
{
	BAutolock lock(accountLock);
	return signedInBefore;
}


void
MsnMainSession::RequestWaitingChatsAgain()
{
	BAutolock ordered(requestLock);
	std::vector<MsnChatSession*> waiting;
	{
		BAutolock lock(waitingsessionsLock);
		// Withdrawn entries only kept the old replies in step; the old ids
		// will never be answered.
		waitingsessions.erase(std::remove_if(waitingsessions.begin(), waitingsessions.end(),
		                              [](const WaitingChat& chat) { return chat.session == NULL; }),
		        waitingsessions.end());
		for (WaitingChat& chat : waitingsessions) {
			chat.id = -1;
			waiting.push_back(chat.session);
		}
	}
	for (MsnChatSession* session : waiting)
		_WriteChatRequest(session);
}


// The XFR for session's entry in the queue; the entry learns its id before
// the write, so no answer can come before it.
void
MsnMainSession::_WriteChatRequest(MsnChatSession* session)
{
	WriteCommand("XFR", "SB", BString(), NULL, -1, [this, session](int32 id) {
		BAutolock lock(waitingsessionsLock);
		for (WaitingChat& chat : waitingsessions) {
			if (chat.session == session && chat.id < 0) {
				chat.id = id;
				break;
			}
		}
	});
}


void
MsnMainSession::ConnectionLost()
{
	keepAlive->Stop();
	if (AnswerOverdue() && !HasSignedIn()) {
		// A server that accepted and went quiet: the user is told here, and
		// the event says so, so that a login window does not tell him twice.
		TellUser("ok", kNoConnectionText);
		BMessage lost(kConnectionLost);
		lost.AddPointer("session", this);
		lost.AddBool("reported", true);
		NotifyObservers(&lost);
		return;
	}
	MsnSession::ConnectionLost();
}


MsnMainSessionData*
MsnMainSession::GetSessionData()
{
	return msnMainSessionData;
}


void
MsnMainSession::ChangeStatus(BString stat)
{
	{
		BAutolock lock(accountLock);
		askedStatus = stat;
	}
	SendCommand("CHG", stat << " 0");
}


void
MsnMainSession::ChangeNickname(BString nick)
{
	{
		BAutolock lock(accountLock);
		askedNickname = nick;
	}
	SendCommand("REA", GetAccountName() << " " << Encoded(nick));
}


void
MsnMainSession::AddContact(BString acc)
{
	acc = AccountForWire(acc);
	if (!acc.IsEmpty())
		SendCommand("ADD", BString("FL ") << acc << " " << acc << " 0");
}


void
MsnMainSession::BlockContact(BString acc)
{
	acc = AccountForWire(acc);
	if (acc.IsEmpty())
		return;
	SendCommand("REM", BString("AL ") << acc);
	SendCommand("ADD", BString("BL ") << acc << " " << acc);
}


void
MsnMainSession::UnblockContact(BString acc)
{
	acc = AccountForWire(acc);
	if (acc.IsEmpty())
		return;
	SendCommand("REM", BString("BL ") << acc);
	SendCommand("ADD", BString("AL ") << acc << " " << acc);
}


void
MsnMainSession::DeleteContact(BString acc)
{
	acc = AccountForWire(acc);
	if (!acc.IsEmpty())
		SendCommand("REM", BString("FL ") << acc);
}


BString
MsnMainSession::GroupNameForWire(BString name)
{
	BString wire = Encoded(name);
	if (name.IsEmpty() || wire.Length() > GroupChanges::kMaxNameLength)
		return "";
	return wire;
}


bool
MsnMainSession::AddGroup(BString name)
{
	BString wire = GroupNameForWire(name);
	if (wire.IsEmpty())
		return false;
	groupChanges.Start({ { "ADG", wire << " 0" } });
	return true;
}


bool
MsnMainSession::RenameGroup(int group, BString name)
{
	BString wire = GroupNameForWire(name);
	if (wire.IsEmpty())
		return false;
	groupChanges.Start({ { "REG", BString() << group << " " << wire << " 0" } });
	return true;
}


void
MsnMainSession::RemoveGroup(int group)
{
	// Its members go to group 0 first, each taken out of this group once
	// it is in group 0 (or at once when it is there already).
	std::vector<GroupChanges::Step> plan;
	if (group != 0) {
		::Group* zero = msnMainSessionData->FindGroupByIndex(0);
		::Group* removed = msnMainSessionData->FindGroupByIndex(group);
		BList members = removed != NULL ? removed->GetContacts() : BList();
		for (int32 i = 0; i < members.CountItems(); i++) {
			Contact* contact = static_cast<Contact*>(members.ItemAt(i));
			BString acc = AccountForWire(contact->GetAccount());
			if (acc.IsEmpty())
				continue;
			if (zero != NULL && !zero->HasContact(contact)) {
				plan.push_back({ "ADD",
				        BString("FL ") << acc << " " << Encoded(contact->GetNickname()) << " 0" });
			}
			plan.push_back({ "REM", BString("FL ") << acc << " " << group });
		}
	}
	plan.push_back({ "RMG", BString() << group });
	groupChanges.Start(plan);
}


void
MsnMainSession::MoveContact(BString acc, int from, int to)
{
	Contact* contact = msnMainSessionData->FindContact(acc);
	BString nick = contact != NULL ? contact->GetNickname() : acc;
	BString wire = AccountForWire(acc);
	if (wire.IsEmpty())
		return;
	groupChanges.Start({ { "ADD", BString("FL ") << wire << " " << Encoded(nick) << " " << to },
	        { "REM", BString("FL ") << wire << " " << from } });
}


void
MsnMainSession::RequestChat(MsnChatSession* session)
{
	BAutolock ordered(requestLock);
	{
		BAutolock lock(waitingsessionsLock);
		waitingsessions.push_back({ session, -1 });
	}
	_WriteChatRequest(session);
}


MsnChatSession*
MsnMainSession::GetSession()
{
	return GetSession(-1, true);
}


MsnChatSession*
MsnMainSession::GetSession(int32 id, bool fallBack)
{
	MsnChatSession* session;
	{
		BAutolock lock(waitingsessionsLock);
		auto found = std::find_if(waitingsessions.begin(), waitingsessions.end(),
		        [id](const WaitingChat& chat) { return id >= 0 && chat.id == id; });
		if (found == waitingsessions.end() && fallBack)
			found = waitingsessions.begin();
		if (found == waitingsessions.end())
			return NULL;
		session = found->session;
		waitingsessions.erase(found);
	}
	if (session != NULL)
		session->PrepareForSwitchboard();
	return session;
}


void
MsnMainSession::AdoptChatSession(MsnChatSession* session)
{
	BAutolock lock(chatsessionsLock);
	chatsessions.AddItem(session);
}


void
MsnMainSession::StopReceiving()
{
	// A connect still under way is given up: nobody waits for its outcome.
	_JoinConnecting(true);
	keepAlive->Stop();
	passport->Abort();
	StopReceiveThread();
}


int32
MsnMainSession::CountGivenUpTexts()
{
	BAutolock lock(chatsessionsLock);
	int32 count = endedGivenUp;
	for (int32 i = 0; i < chatsessions.CountItems(); i++)
		count += static_cast<MsnChatSession*>(chatsessions.ItemAt(i))->CountGivenUp();
	return count;
}


void
MsnMainSession::EndChatSessions()
{
	BList sessions;
	{
		BAutolock lock(chatsessionsLock);
		sessions.AddList(&chatsessions);
		chatsessions.MakeEmpty();
	}
	// Each may still say "OUT"; they all get that moment at once.
	for (int32 i = 0; i < sessions.CountItems(); i++)
		static_cast<MsnChatSession*>(sessions.ItemAt(i))->StopSending();
	int32 givenUp = 0;
	for (int32 i = 0; i < sessions.CountItems(); i++) {
		MsnChatSession* session = static_cast<MsnChatSession*>(sessions.ItemAt(i));
		// Whatever it still held is given up by the time End returns.
		session->End();
		givenUp += session->CountGivenUp();
		delete session;
	}
	BAutolock lock(chatsessionsLock);
	endedGivenUp += givenUp;
}


void
MsnMainSession::WithdrawChatSession(MsnChatSession* session)
{
	BAutolock lock(waitingsessionsLock);
	for (WaitingChat& waiting : waitingsessions) {
		if (waiting.session == session)
			waiting.session = NULL;
	}
}


const MsnSession::DispatchRow<MsnMainSession>*
MsnMainSession::DispatchTable()
{
	typedef MsnMainSession S;
	typedef const BString& M;
	static const DispatchRow<MsnMainSession> table[] = {
		{ "VER", NULL, [](S& s, M) { s.CommandVER(); } },
		{ "CVR", NULL, [](S& s, M) { s.CommandCVR(); } },
		{ "XFR", "NS", [](S& s, M m) { s.CommandXFRNS(Field(m, 4)); } },
		{ "XFR", "SB", [](S& s, M m) { s.CommandXFRSB(Field(m, 2), Field(m, 4), Field(m, 6)); } },
		{ "USR", "TWN", [](S& s, M m) { s.CommandUSRTWN(Field(m, 5)); } },
		{ "USR", "OK", [](S& s, M m) { s.CommandUSROK(Field(m, 5)); } },
		{ "MSG", NULL, [](S& s, M) { s.CommandMSG(); } },
		{ "CHG", NULL, [](S& s, M m) { s.CommandCHG(Field(m, 3)); } },
		{ "CHL", NULL, [](S& s, M m) { s.CommandCHL(Field(m, 3)); } },
		{ "QRY", NULL, [](S& s, M) { s.CommandQRY(); } },
		{ "SYN", NULL, [](S& s, M m) { s.CommandSYN(Field(m, 4), Field(m, 5)); } },
		{ "GTC", NULL, [](S& s, M m) { s.CommandGTC(Field(m, 2)); } },
		{ "BLP", NULL, [](S& s, M m) { s.CommandBLP(Field(m, 2)); } },
		{ "PRP", NULL, [](S& s, M) { s.CommandPRP(); } },
		{ "LSG", NULL, [](S& s, M m) { s.CommandLSG(Field(m, 3), Field(m, 2)); } },
		{ "LST", NULL,
		        [](S& s, M m) {
		            BString f[4];
		            Fields(m, 2, f, 4);
		            s.CommandLST(
		                    std::move(f[0]), std::move(f[1]), std::move(f[2]), std::move(f[3]));
		        } },
		{ "BPR", NULL, [](S& s, M) { s.CommandBPR(); } },
		{ "ILN", NULL,
		        [](S& s, M m) {
		            BString f[3];
		            Fields(m, 3, f, 3);
		            s.CommandILN(std::move(f[1]), std::move(f[2]), std::move(f[0]));
		        } },
		{ "NLN", NULL,
		        [](S& s, M m) {
		            BString f[3];
		            Fields(m, 2, f, 3);
		            s.CommandNLN(std::move(f[1]), std::move(f[2]), std::move(f[0]));
		        } },
		{ "FLN", NULL, [](S& s, M m) { s.CommandFLN(Field(m, 2)); } },
		{ "RNG", NULL,
		        [](S& s, M m) {
		            s.CommandRNG(Field(m, 2), Field(m, 3), Field(m, 5), Field(m, 6), Field(m, 7));
		        } },
		{ "REA", NULL, [](S& s, M m) { s.CommandREA(Field(m, 5)); } },
		{ "ADD", NULL,
		        [](S& s, M m) {
		            // Some servers send "ADD 0 RL account nickname", without
		            // the list's serial number.
		            int serial = AllDigits(Field(m, 4)) ? 1 : 0;
		            s.CommandADD(Field(m, 3), Field(m, 4 + serial), Field(m, 5 + serial),
		                    Field(m, 6 + serial));
		        } },
		{ "REM", NULL, [](S& s, M m) { s.CommandREM(Field(m, 3), Field(m, 5), Field(m, 6)); } },
		{ "ADG", NULL, [](S& s, M m) { s.CommandADG(Field(m, 4), Field(m, 5)); } },
		{ "RMG", NULL, [](S& s, M m) { s.CommandRMG(Field(m, 4)); } },
		{ "REG", NULL, [](S& s, M m) { s.CommandREG(Field(m, 4), Field(m, 5)); } },
		{ "OUT", NULL, [](S& s, M m) { s.CommandOUT(Field(m, 2)); } },
		// The answer to the keep-alive; the line itself was the sign of life.
		{ "QNG", NULL, [](S&, M) {} },
		{ "201", NULL, [](S& s, M) { s.CommandAccountError("201"); } },
		{ "208", NULL, [](S& s, M) { s.CommandAccountError("208"); } },
		{ "731", NULL, [](S& s, M) { s.CommandAuthenticationError(); } },
		{ "911", NULL, [](S& s, M) { s.CommandAuthenticationError(); } },
		// The account is not allowed in or not verified: no attempt can succeed.
		{ "923", NULL, [](S& s, M) { s.CommandAuthenticationError(); } },
		{ "924", NULL, [](S& s, M) { s.CommandAuthenticationError(); } },
		{ "913", NULL, [](S& s, M m) { s.CommandHiddenError(Field(m, 2)); } },
		{ NULL, NULL, NULL },
	};
	return table;
}


std::vector<BString>
MsnMainSession::CommandWords()
{
	std::vector<BString> words;
	for (const DispatchRow<MsnMainSession>* row = DispatchTable(); row->command != NULL; row++) {
		if (words.empty() || words.back() != row->command)
			words.push_back(row->command);
	}
	return words;
}


void
MsnMainSession::HandleMessage(BString message)
{
	keepAlive->Heard();
	// The command word is cut once for every look at it.
	BString word = Field(message, 1);
	if (_GroupChangeRefused(message, word) || _ChatRequestRefused(message, word))
		return;
	if (!Dispatch(DispatchTable(), *this, message, &word))
		MsnSession::HandleMessage(message);
	_GroupChangeAnswered(message, word);
}


void
MsnMainSession::CommandVER()
{
	_ExpectSignInAnswer();
	SendCommand(
	        "CVR", BString("0x0409 win 4.10 i386 MSNMSGR 5.0.0544 MSMSGS ") << GetAccountName());
}


void
MsnMainSession::CommandCVR()
{
	_ExpectSignInAnswer();
	SendCommand("USR", BString("TWN I ") << GetAccountName());
}


void
MsnMainSession::CommandXFRNS(BString server)
{
	{
		// A server may bounce the client on for ever: past the bound the
		// connection ends as lost, which a sign-in reports as no connection.
		BAutolock lock(accountLock);
		if (++nsRedirections > kMaxServerRedirections) {
			GetSocket()->Close();
			return;
		}
	}
	// The new connection gets its own receive thread; this one ends as soon
	// as the handler returns (it is no longer the session's receive thread).
	GetSocket()->Close();
	Connect(IPAddress(server));
	// Login's work with the values already stored.
	_ExpectSignInAnswer();
	StartReceiveThread();
	Authenticate();
}


void
MsnMainSession::CommandUSRTWN(BString challenge)
{
	BString acc;
	SecretText pass;
	{
		BAutolock lock(accountLock);
		acc = account;
		pass = password;
	}
	BString ticket = passport->Run(acc, pass, challenge);
	if (ticket.IsEmpty()) {
		// A sign-out while the exchange ran is no failed sign-in.
		if (!passport->Aborted())
			RaiseAuthenticationFailed();
		Disconnect();
		return;
	}
	_ExpectSignInAnswer();
	SendCommand("USR", BString("TWN S ") << ticket);
}


void
MsnMainSession::CommandUSROK(BString nick)
{
	if (NicknameFits(nick)) {
		URLDecode(nick);
		msnMainSessionData->SetNickname(nick);
	} else
		nick = "";
	msnMainSessionData->SetAccount(GetAccountName());
	SetAnswerDeadline(0);
	SendCommand("SYN", "0");
	BString wanted;
	bool again;
	{
		BAutolock lock(accountLock);
		wanted = wantedNickname;
		wantedNickname = "";
		again = signedInBefore;
		signedInBefore = true;
		nsRedirections = 0;
	}
	if (!wanted.IsEmpty() && wanted != nick)
		ChangeNickname(wanted);
	if (again)
		RequestWaitingChatsAgain();
	keepAlive->Start(ServerSettings::Current().PingInterval());
	BMessage signedIn(kSignedIn);
	NotifyObservers(&signedIn);
}


void
MsnMainSession::CommandSYN(BString contacts, BString groups)
{
	// A status the user picked while this sign-in ran wins over the one it
	// started with.
	BString status;
	{
		BAutolock lock(accountLock);
		status = askedStatus.IsEmpty() ? initialstatus : askedStatus;
	}
	ChangeStatus(status);
	// Only counts that could be read promise the whole list, so that what
	// they leave out may be taken off.
	bool counted = (contacts == "0" || Count(contacts) > 0) && (groups == "0" || Count(groups) > 0);
	msnMainSessionData->ExpectListLines(
	        static_cast<int64>(Count(contacts)) + Count(groups), counted);
}


void
MsnMainSession::CommandOUT(BString arg)
{
	if (arg == "SSD") {
		BMessage goingDown(kServerGoingDown);
		NotifyObservers(&goingDown);
		return;
	}
	if (arg != "OTH")
		return;
	// Signed in elsewhere: this session does not sign in again.
	{
		BAutolock lock(accountLock);
		password.Clear();
	}
	TellUser("OTH", "You are disconnected because you have signed in at another location");
	BMessage signedOut(kSignedOutElsewhere);
	NotifyObservers(&signedOut);
}


void
MsnMainSession::CommandMSG()
{
	// The receive loop has already consumed the payload; nothing in it concerns us.
}


void
MsnMainSession::CommandCHG(BString stat)
{
	msnMainSessionData->SetStatus(stat);
	BAutolock lock(accountLock);
	if (stat == askedStatus)
		askedStatus = "";
}


void
MsnMainSession::CommandREA(BString nick)
{
	if (!NicknameFits(nick))
		return;
	BString nickname = Decoded(nick);
	msnMainSessionData->SetNickname(nickname);
	BAutolock lock(accountLock);
	if (nickname == askedNickname)
		askedNickname = "";
}


void
MsnMainSession::CommandCHL(BString challenge)
{
	const ServerSettings& settings = ServerSettings::Current();
	BString digest = Md5Encrypt(challenge << BString(settings.ChallengeKey()));
	// The payload is the digest alone, with no line end behind it.
	SendCommand("QRY", BString(settings.ChallengeProductId()) << " 32", digest);
}


void
MsnMainSession::CommandQRY()
{
}


void
MsnMainSession::CommandGTC(BString policy)
{
	if (policy == "A")
		msnMainSessionData->SetPolicy(true);
	else if (policy == "N")
		msnMainSessionData->SetPolicy(false);
}


void
MsnMainSession::CommandBLP(BString privacy)
{
	if (privacy == "AL")
		msnMainSessionData->SetPrivacy(false);
	else if (privacy == "BL")
		msnMainSessionData->SetPrivacy(true);
}


void
MsnMainSession::CommandPRP()
{
}


void
MsnMainSession::CommandLSG(BString groupname, BString groupindex)
{
	bool fits = GroupNameFits(groupname);
	if (fits)
		msnMainSessionData->AddGroup(Decoded(groupname), Number(groupindex));
	msnMainSessionData->ListLineHandled(fits);
}


void
MsnMainSession::CommandLST(BString account, BString nick, BString lists, BString groups)
{
	if (!NicknameFits(nick)) {
		msnMainSessionData->ListLineHandled(false);
		return;
	}
	URLDecode(account);
	URLDecode(nick);
	// The groups field lists every group of the contact, comma-separated; the
	// first is always read, the others up to the first empty one. A contact
	// known from an earlier sign-in may have moved meanwhile, so it joins
	// each of them.
	const int32 kInPlace = 8;
	int32 inPlace[kInPlace];
	std::vector<int32> beyond;
	int32 count = 0;
	const char* text = groups.String();
	int32 length = groups.Length();
	for (int32 start = 0;;) {
		int32 stop = start;
		while (stop < length && text[stop] != ',' && text[stop] != '\r')
			stop++;
		if (count > 0 && stop == start)
			break;
		int32 number = Number(BString(text + start, stop - start));
		if (count < kInPlace)
			inPlace[count] = number;
		else {
			if (count == kInPlace)
				beyond.assign(inPlace, inPlace + kInPlace);
			beyond.push_back(number);
		}
		count++;
		if (stop >= length || text[stop] != ',')
			break;
		start = stop + 1;
	}
	msnMainSessionData->ListContact(
	        account, nick, Number(lists), count <= kInPlace ? inPlace : beyond.data(), count);
}


void
MsnMainSession::CommandBPR()
{
}


void
MsnMainSession::CommandILN(BString acc, BString nick, BString stat)
{
	if (NicknameFits(nick))
		msnMainSessionData->ChangeContact(Decoded(acc), Decoded(nick), stat);
}


void
MsnMainSession::CommandNLN(BString acc, BString nick, BString stat)
{
	if (!NicknameFits(nick))
		return;
	BString account = Decoded(acc);
	BString nickname = Decoded(nick);
	// Only this thread changes presence, so the status read here is the one
	// the change replaces.
	Contact* known = msnMainSessionData->FindContact(account);
	bool cameOnline = known != NULL && known->GetStatus() == "FLN" && stat != "FLN";
	msnMainSessionData->ChangeContact(account, nickname, stat);
	if (!cameOnline)
		return;
	BMessage online(kContactCameOnline);
	online.AddString("account", account);
	online.AddString("nickname", nickname);
	NotifyObservers(&online);
}


void
MsnMainSession::CommandFLN(BString acc)
{
	msnMainSessionData->OfflineContact(Decoded(acc));
}


void
MsnMainSession::CommandADD(BString list, BString acc, BString nick, BString groupindex)
{
	if (!NicknameFits(nick))
		return;
	URLDecode(acc);
	URLDecode(nick);
	// Anything else would later be sent back in commands for a wrong account.
	if (!LooksLikeAccount(acc)) {
		LogRefused("an ADD for something that is not an account", acc);
		return;
	}
	int group = Number(groupindex);
	// A contact on the forward list already joins one more group.
	if (list == "FL" && !groupindex.IsEmpty() && msnMainSessionData->FindContact(acc) != NULL)
		msnMainSessionData->AddToGroup(acc, group);
	else if (list == "FL")
		msnMainSessionData->AddContact(acc, nick, MsnMainSessionData::kForwardList, group);
	else if (list == "AL")
		msnMainSessionData->AddContact(acc, nick, MsnMainSessionData::kAllowList, group);
	else if (list == "BL")
		msnMainSessionData->AddContact(acc, nick, MsnMainSessionData::kBlockList, group);
	else if (list == "RL") {
		msnMainSessionData->AddContact(acc, nick, MsnMainSessionData::kReverseList, group);
		BMessage added(kAddedByContact);
		added.AddString("Account", acc);
		NotifyObservers(&added);
	}
}


void
MsnMainSession::CommandREM(BString list, BString acc, BString groupindex)
{
	URLDecode(acc);
	// With a group, the contact leaves that group only.
	if (list == "FL" && !groupindex.IsEmpty())
		msnMainSessionData->RemoveFromGroup(acc, Number(groupindex));
	else if (list == "FL")
		msnMainSessionData->RemoveContact(acc, MsnMainSessionData::kForwardList);
	else if (list == "AL")
		msnMainSessionData->RemoveContact(acc, MsnMainSessionData::kAllowList);
	else if (list == "BL")
		msnMainSessionData->RemoveContact(acc, MsnMainSessionData::kBlockList);
	else if (list == "RL")
		msnMainSessionData->RemoveContact(acc, MsnMainSessionData::kReverseList);
}


void
MsnMainSession::CommandADG(BString groupname, BString groupindex)
{
	if (GroupNameFits(groupname))
		msnMainSessionData->AddGroup(Decoded(groupname), Number(groupindex));
}


void
MsnMainSession::CommandRMG(BString groupindex)
{
	msnMainSessionData->RemoveGroup(Number(groupindex));
}


void
MsnMainSession::CommandREG(BString groupindex, BString groupname)
{
	if (GroupNameFits(groupname))
		msnMainSessionData->RenameGroup(Number(groupindex), Decoded(groupname));
}


bool
MsnMainSession::_GroupChangeRefused(const BString& message, const BString& word)
{
	// Most lines are no error: their second field is not even cut out.
	if (!IsErrorNumber(word))
		return false;
	BString trid = Field(message, 2);
	if (trid.IsEmpty() || !groupChanges.Refused(Number(trid)))
		return false;
	BString text = GroupChanges::RefusalText(Number(word));
	TellUser(word.String(), text.String());
	BMessage refused(kGroupChangeRefused);
	refused.AddString("code", word);
	refused.AddString("text", text);
	NotifyObservers(&refused);
	return true;
}


void
MsnMainSession::_GroupChangeAnswered(const BString& message, const BString& word)
{
	if (word != "ADG" && word != "RMG" && word != "REG" && word != "ADD" && word != "REM")
		return;
	bool finished = false;
	if (!groupChanges.Answered(Number(Field(message, 2)), &finished) || !finished)
		return;
	BString line(message);
	line.RemoveAll("\r");
	line.RemoveAll("\n");
	BMessage done(kGroupChangeDone);
	done.AddString("text", line);
	NotifyObservers(&done);
}


void
MsnMainSession::CommandAccountError(BString number)
{
	TellUser(number.String(), "Not a valid account");
}


void
MsnMainSession::CommandAuthenticationError()
{
	RaiseAuthenticationFailed();
	Disconnect();
}


void
MsnMainSession::CommandHiddenError(BString id)
{
	TellUser("913", "You can not send messages while your status is hidden");
	// The refused request's chat session goes idle and reports what it could
	// not send.
	MsnChatSession* session = GetSession(Number(id), true);
	if (session != NULL)
		session->Refused("913");
}


bool
MsnMainSession::_ChatRequestRefused(const BString& message, const BString& word)
{
	if (word == "913" || !IsErrorNumber(word))
		return false;
	BString trid = Field(message, 2);
	if (trid.IsEmpty() || !isdigit(trid[0]))
		return false;
	int32 id = Number(trid);
	{
		BAutolock lock(waitingsessionsLock);
		if (std::none_of(waitingsessions.begin(), waitingsessions.end(),
		            [id](const WaitingChat& chat) { return chat.id == id; })) {
			return false;
		}
	}
	MsnChatSession* session = GetSession(id, false);
	if (session != NULL)
		session->Refused(word.String());
	return true;
}


void
MsnMainSession::CommandXFRSB(BString id, BString address, BString authentication)
{
	MsnChatSession* session = GetSession(Number(id), true);
	if (session == NULL)
		return;
	// Connected from the chat session's own thread: a switchboard out of
	// reach never holds up this one.
	session->LoginAt(IPAddress(address), GetAccountName(), authentication);
}


void
MsnMainSession::CommandRNG(
        BString sessionID, BString address, BString authentication, BString acc, BString nick)
{
	if (!NicknameFits(nick))
		return;
	MsnChatSession* session = new MsnChatSession(Decoded(acc), Decoded(nick), this);
	session->AnswerAt(IPAddress(address), GetAccountName(), authentication, sessionID);
	BMessage invited(kChatInvitationAccepted);
	invited.AddPointer("session", session);
	NotifyObservers(&invited);
}


BString
MsnMainSession::GetAccountName() const
{
	BAutolock lock(accountLock);
	return account;
}


BString
MsnMainSession::GetInitialStatus() const
{
	BAutolock lock(accountLock);
	return initialstatus;
}


void
MsnMainSession::RaiseAuthenticationFailed()
{
	// A refused password is of no use for signing in again.
	{
		BAutolock lock(accountLock);
		password.Clear();
	}
	BMessage failed(kAuthenticationFailed);
	NotifyObservers(&failed);
}

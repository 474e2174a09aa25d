// chirpa-probe --history ACCOUNT [--search WORDS]
// chirpa-probe [--config FILE] [--status CODE] [--stay SECONDS] [--no-history]
//              [--no-log] [--chat CONTACT [--send-file PATH]
//              | --answer [--accept-files DIR]] ACCOUNT
//
// Signs ACCOUNT in with the password from the first line of standard input and
// prints every event of the session and its contact list, one line each,
// and every protocol line as "logC LINE" (not with --no-log, which leaves the
// protocol log unwatched, as the program's is while its log window is closed).
// --chat opens a conversation with CONTACT and sends every further line of
// standard input as a text message; once the input has ended and every text
// has gone out it stays --stay seconds, leaves the conversation and signs out.
// --answer accepts every invitation and prints its events, and ends after
// --stay seconds without a new event. --send-file PATH (with --chat) offers
// PATH once the contact is there and waits for the transfer to end;
// --accept-files DIR (with --answer) accepts every file offered into DIR
// (without it, --answer declines them). Exit status: 0 signed in with the list
// synchronisation complete (and the conversation held), 1 authentication
// failed, 2 no connection or the connection was lost, 3 nothing decided within
// a minute, 4 a text message could not be delivered, 5 signed out because
// the account signed in elsewhere (OUT OTH; the probe closes at once), 6 a file transfer was
// declined or failed, 64 a usage error.
// The texts of --chat and --answer are kept in the history file as the
// program keeps them (not with --no-history, nor when the user turned history
// off); --history prints ACCOUNT's kept lines, one a line with tab-separated
// fields (UTC time, conversation, sent/received/undeliverable, sender,
// nickname, text), or with --search the lines holding WORDS followed by the
// lines before and after each; it reads only, needs no display and signs
// nothing in (exit status 5: the history file cannot be read).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <Alert.h>
#include <Looper.h>
#include <Message.h>
#include <OS.h>
#include <Messenger.h>
#include <String.h>

#include "Contact.h"
#include "PasswordInput.h"
#include "ProbeHistory.h"
#include "EventCodes.h"
#include "MsnChatSession.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "Reconnector.h"
#include "TransferCodes.h"
#include "TransferManager.h"
#include "StatusTable.h"

namespace {

enum {
	kSignedInAndSynced = 0,
	kAuthenticationRefused = 1,
	kNoConnection = 2,
	kTimedOut = 3,
	kUndeliverable = 4,
	kElsewhere = 5,
	kFileNotTransferred = 6,
	kGroupChangeRefusedExit = 1,
	kUsage = 64,
};

const std::chrono::seconds kDecisionLimit(60);

std::mutex outputLock; // one event, one whole line


// Writes line; flush false leaves it in the buffer for a later flush.
void
PrintLine(const BString& line, bool flush = true)
{
	std::lock_guard<std::mutex> guard(outputLock);
	std::fwrite(line.String(), 1, line.Length(), stdout);
	std::fputc('\n', stdout);
	if (flush)
		std::fflush(stdout);
}


void
FlushOutput()
{
	std::lock_guard<std::mutex> guard(outputLock);
	std::fflush(stdout);
}


// The protocol text on one line: its own line end dropped, and any line
// break inside it (a message payload) written as \r or \n, a NUL as \0.
BString
OneLine(BString text)
{
	if (text.Length() >= 2 && text[text.Length() - 2] == '\r' && text[text.Length() - 1] == '\n')
		text.Truncate(text.Length() - 2);
	// Most texts (a list line, a nickname) have nothing to escape.
	const char* bytes = text.String();
	int32 length = text.Length();
	int32 plain = 0;
	while (plain < length && bytes[plain] != '\r' && bytes[plain] != '\n' && bytes[plain] != '\0')
		plain++;
	if (plain == length)
		return text;
	BString line;
	for (int32 i = 0; i < text.Length(); i++) {
		if (text[i] == '\r')
			line << "\\r";
		else if (text[i] == '\n')
			line << "\\n";
		else if (text[i] == '\0')
			line << "\\0";
		else
			line.Append(text[i], 1);
	}
	return line;
}


void
AppendCode(BString* line, uint32 what)
{
	for (int shift = 24; shift >= 0; shift -= 8)
		line->Append(static_cast<char>((what >> shift) & 0xff), 1);
}


// Alerts are printed and answered at once: nobody is there to press a button.
// They go through the probe's looper, so they print in order with the events.
const uint32 kAlertShown = 'Pral'; // "title", "text" (strings)


class PrintingPresenter : public BAlertPresenter {
public:
	void SetTarget(BLooper* looper) { target = BMessenger(looper); }

	int32 Present(const BAlert& alert, bool synchronous) override
	{
		BMessage shown(kAlertShown);
		shown.AddString("title", alert.Title());
		shown.AddString("text", alert.Text());
		if (target.SendMessage(&shown) != B_OK)
			PrintLine(BString("alert ") << alert.Title() << ": " << alert.Text());
		return 0;
	}

private:
	BMessenger target;
};


// What the main thread waits for.
class Outcome {
public:
	void Decide(int status)
	{
		std::lock_guard<std::mutex> guard(lock);
		if (decided < 0)
			decided = status;
		else if (decided == kSignedInAndSynced && status == kNoConnection && !repairing)
			lostLater = true;
		changed.notify_all();
	}

	// OUT OTH: the account signed in elsewhere. Every wait ends.
	void SignOutElsewhere()
	{
		std::lock_guard<std::mutex> guard(lock);
		elsewhere = true;
		if (decided < 0)
			decided = kElsewhere;
		lostLater = true;
		changed.notify_all();
	}
	bool SignedOutElsewhere()
	{
		std::lock_guard<std::mutex> guard(lock);
		return elsewhere;
	}

	// The decision, or kTimedOut when none came within limit.
	int Wait(std::chrono::seconds limit)
	{
		std::unique_lock<std::mutex> guard(lock);
		if (!changed.wait_for(guard, limit, [this] { return decided >= 0; }))
			return kTimedOut;
		return decided;
	}

	// True when the connection was lost within limit.
	bool WaitForLoss(std::chrono::seconds limit)
	{
		std::unique_lock<std::mutex> guard(lock);
		return changed.wait_for(guard, limit, [this] { return lostLater; });
	}

	// With a Reconnector at work a lost connection is repaired: it ends the
	// waits (as lost) only once the attempts have been given up.
	void SetRepairing()
	{
		std::lock_guard<std::mutex> guard(lock);
		repairing = true;
	}
	void SetDown(bool isDown)
	{
		std::lock_guard<std::mutex> guard(lock);
		down = isDown;
		changed.notify_all();
	}
	void GiveUp()
	{
		std::lock_guard<std::mutex> guard(lock);
		if (repairing && decided == kSignedInAndSynced)
			lostLater = true;
		changed.notify_all();
	}
	// Disconnected now (a repair under way).
	bool Down()
	{
		std::lock_guard<std::mutex> guard(lock);
		return down;
	}

	// Conversations: every event the looper handles comes through here. The
	// waits are woken at the end of a batch (wake), not at every event.
	void Touch(uint32 what, bool wake)
	{
		std::lock_guard<std::mutex> guard(lock);
		lastEvent = std::chrono::steady_clock::now();
		if (what == kMessageUndeliverable)
			undeliverable = true;
		if (wake)
			changed.notify_all();
	}

	void AddConversation(MsnChatSession* chat)
	{
		std::lock_guard<std::mutex> guard(lock);
		conversations.push_back(chat);
	}

	std::vector<MsnChatSession*> Conversations()
	{
		std::lock_guard<std::mutex> guard(lock);
		return conversations;
	}

	bool Undeliverable()
	{
		std::lock_guard<std::mutex> guard(lock);
		return undeliverable;
	}

	void TransferEnded(bool completed)
	{
		std::lock_guard<std::mutex> guard(lock);
		transfersEnded++;
		if (!completed)
			transfersFailed++;
		changed.notify_all();
	}

	// Waits until a transfer has ended; false when limit passed first.
	bool WaitForTransfer(std::chrono::seconds limit)
	{
		std::unique_lock<std::mutex> guard(lock);
		return changed.wait_for(guard, limit, [this] { return transfersEnded > 0; });
	}

	bool TransferFailed()
	{
		std::lock_guard<std::mutex> guard(lock);
		return transfersFailed > 0;
	}

	// A group change ended: 0 done, 1 refused.
	void GroupChangeEnded(int result)
	{
		std::lock_guard<std::mutex> guard(lock);
		groupChange = result;
		changed.notify_all();
	}

	// The group change's end, kNoConnection when the connection was lost
	// or kTimedOut when limit passed first.
	int WaitForGroupChange(std::chrono::seconds limit)
	{
		std::unique_lock<std::mutex> guard(lock);
		changed.wait_for(guard, limit, [this] { return lostLater || groupChange >= 0; });
		if (groupChange >= 0)
			return groupChange;
		return lostLater ? kNoConnection : kTimedOut;
	}

	// Waits until done() holds, checked after every event and every 50 ms:
	// some of what it asks (a conversation's queue emptied by its sending
	// thread) changes with no event. False when the connection was lost or
	// limit passed first.
	template<typename Done> bool WaitUntil(Done done, std::chrono::seconds limit)
	{
		std::unique_lock<std::mutex> guard(lock);
		std::chrono::steady_clock::time_point until = std::chrono::steady_clock::now() + limit;
		while (!lostLater && !done() && std::chrono::steady_clock::now() < until) {
			changed.wait_until(guard,
			        std::min(until,
			                std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
		}
		return !lostLater && done();
	}

	// Waits until quiet seconds have passed without an event; false when the
	// connection was lost first.
	bool WaitQuiet(std::chrono::seconds quiet)
	{
		std::unique_lock<std::mutex> guard(lock);
		while (!lostLater) {
			std::chrono::steady_clock::time_point until = lastEvent + quiet;
			if (std::chrono::steady_clock::now() >= until)
				return true;
			changed.wait_until(guard, until);
		}
		return false;
	}

private:
	std::mutex lock;
	std::condition_variable changed;
	int decided = -1;
	bool lostLater = false;
	bool elsewhere = false;
	bool repairing = false;
	bool down = false;
	std::chrono::steady_clock::time_point lastEvent = std::chrono::steady_clock::now();
	bool undeliverable = false;
	int32 transfersEnded = 0;
	int32 transfersFailed = 0;
	int groupChange = -1;
	std::vector<MsnChatSession*> conversations; // not owned; the session owns them
};


// The conversation the probe opens: it tells when each of its lines has been
// handled, with everything that handler raised posted before, so the probe
// decides on the conversation's state only once the looper has seen it all.
const uint32 kChatLineHandled = 'Prch'; // no fields


class ProbeChatSession : public MsnChatSession {
public:
	ProbeChatSession(BString account, BString nickname, MsnMainSession* session)
	    : MsnChatSession(account, nickname, session)
	{
	}

	// Its receive thread calls the overrides below: it ends before they go.
	~ProbeChatSession() override { StopReceiveThread(); }

	void HandleMessage(BString message) override
	{
		started++;
		MsnChatSession::HandleMessage(message);
		BMessage handled(kChatLineHandled);
		NotifyObservers(&handled);
	}

	// Handlers started so far; each posts one kChatLineHandled when done.
	int32 Started() const { return started; }

protected:
	void ConnectionLost() override
	{
		started++;
		MsnChatSession::ConnectionLost();
		BMessage handled(kChatLineHandled);
		NotifyObservers(&handled);
	}

private:
	std::atomic<int32> started { 0 };
};


class ProbeLooper : public BLooper {
public:
	explicit ProbeLooper(Outcome* outcome)
	    : BLooper("probe")
	    , outcome(outcome)
	{
	}

	~ProbeLooper() override { DeleteTransfers(); }

	// The notification session, whose lost connection decides the outcome
	// (a conversation's lost connection does not).
	void SetSession(MsnMainSession* main) { session = main; }
	// Files offered in any conversation are accepted into folder.
	void AcceptFilesInto(const char* folder) { acceptFolder = folder; }
	void SetAccount(const char* own) { account = own; }
	// Whether the protocol lines are printed: the sessions' logs are watched.
	void SetPrintLog(bool print) { printLog = print; }
	bool PrintsLog() const { return printLog; }
	// The conversations' lines go there; NULL for none.
	void SetHistory(ProbeHistory* kept) { history = kept; }
	ProbeHistory* GetHistory() const { return history; }

	// The file transfers of chat, made on first use.
	TransferManager* TransfersOf(MsnChatSession* chat)
	{
		std::lock_guard<std::mutex> guard(transfersLock);
		for (auto& entry : transfers) {
			if (entry.first == chat)
				return entry.second;
		}
		TransferManager* manager = new TransferManager(
		        account, [chat](const BString& body) { chat->SendInvitation(body); },
		        [chat]() { return BString(chat->GetSocket()->LocalAddr().Host()); },
		        BMessenger(this, this));
		if (!acceptFolder.IsEmpty())
			manager->SetFolder(acceptFolder);
		transfers.push_back({ chat, manager });
		return manager;
	}

	// Before the conversations close: open offers are withdrawn and every
	// transfer stops.
	void DeleteTransfers()
	{
		std::vector<std::pair<MsnChatSession*, TransferManager*>> gone;
		{
			std::lock_guard<std::mutex> guard(transfersLock);
			gone.swap(transfers);
		}
		for (auto& entry : gone)
			delete entry.second;
	}
	// Conversation lines whose handling the looper has seen.
	int32 ChatLinesSeen() const { return chatLinesSeen; }

	void MessageReceived(BMessage* message) override
	{
		// One buffer for every event's line: it keeps its room.
		BString& line = lineBuffer;
		line.Truncate(0);
		AppendCode(&line, message->what);
		switch (message->what) {
		case kLogLine:
			line << " " << OneLine(MsnSession::LoggedLine(*message));
			break;
		case kAlertShown:
			line = "alert ";
			line << message->FindString("title") << ": " << OneLine(message->FindString("text"));
			break;
		case kAuthenticationFailed:
			outcome->Decide(kAuthenticationRefused);
			outcome->GiveUp();
			break;
		case kSignedOutElsewhere:
			// The server has ended this sign-in: nothing more to wait for.
			if (session != NULL)
				session->Disconnect();
			outcome->GiveUp();
			outcome->SignOutElsewhere();
			break;
		case kConnectionLost: {
			void* lost = NULL;
			message->FindPointer("session", &lost);
			if (lost == NULL || lost == static_cast<MsnSession*>(session)) {
				outcome->Decide(kNoConnection);
				outcome->SetDown(true);
			}
			break;
		}
		case kReconnecting: {
			int32 attempt = 0;
			int32 delay = 0;
			message->FindInt32("attempt", &attempt);
			message->FindInt32("delay", &delay);
			line << " attempt=" << attempt << " delay=" << delay;
			break;
		}
		case kReconnected:
			outcome->SetDown(false);
			break;
		case kChatLineHandled:
			chatLinesSeen++;
			line = "";
			break;
		case kInvitationReceived:
			_Invitation(message, &line);
			break;
		case kTransferOffered:
		case kTransferAccepted:
		case kTransferProgress:
		case kTransferCompleted:
		case kTransferFailed:
			_Transfer(message, &line);
			break;
		case kChatInvitationAccepted: {
			void* pointer = NULL;
			message->FindPointer("session", &pointer);
			MsnChatSession* chat = static_cast<MsnChatSession*>(pointer);
			if (chat == NULL)
				break;
			line << " account=" << chat->GetAccount()
			     << " nickname=" << OneLine(chat->GetNickname());
			outcome->AddConversation(chat);
			// Delivers what the conversation raised (and logged) before this, too.
			if (printLog)
				chat->WatchLog(this);
			chat->Subscribe(this);
			break;
		}
		case kSignedIn:
			signedIn = true;
			break;
		case kContactListed:
			_PrintListed(message);
			line.Truncate(0);
			break;
		case kGroupChangeDone:
		case kGroupChangeRefused:
			AppendFields(message, &line);
			outcome->GroupChangeEnded(message->what == kGroupChangeDone ? kSignedInAndSynced
			                                                            : kGroupChangeRefusedExit);
			break;
		case kListSynchronised:
			synchronised = true;
			break;
		case kTextMessageReceived:
		case kMessageUndeliverable:
			_Record(message);
			AppendFields(message, &line);
			break;
		default:
			AppendFields(message, &line);
			break;
		}
		if (!line.IsEmpty())
			PrintLine(line, false);
		// Written and told once nothing more is queued (or every so many
		// events of a flood): a batch of events, one write and one wake.
		bool batchEnded = CountQueuedMessages() == 0 || ++eventsUntold >= kEventsPerWake;
		if (batchEnded) {
			FlushOutput();
			eventsUntold = 0;
		}
		// An event inside a batch is as recent as the batch's end.
		if (batchEnded || message->what == kMessageUndeliverable)
			outcome->Touch(message->what, batchEnded);
		if (signedIn && synchronised)
			outcome->Decide(kSignedInAndSynced);
	}

private:
	void _Record(BMessage* message)
	{
		if (history == NULL)
			return;
		if (message->what == kTextMessageReceived) {
			history->Received(message->FindString("account"), message->FindString("nickname"),
			        message->FindString("text"));
		} else {
			history->Undeliverable(message->FindString("account"), message->FindString("text"));
		}
	}

	// An invitation message goes to the transfers of its conversation.
	void _Invitation(BMessage* message, BString* line)
	{
		*line << " account=" << message->FindString("account")
		      << " body=" << OneLine(message->FindString("body"));
		void* pointer = NULL;
		message->FindPointer("session", &pointer);
		MsnChatSession* chat = static_cast<MsnChatSession*>(static_cast<MsnSession*>(pointer));
		if (chat == NULL)
			return;
		TransfersOf(chat)->HandleInvitation(
		        message->FindString("account"), message->FindString("body"));
	}

	void _Transfer(BMessage* message, BString* line)
	{
		int32 cookie = 0;
		bool outgoing = false;
		message->FindInt32("cookie", &cookie);
		message->FindBool("outgoing", &outgoing);
		*line << " cookie=" << static_cast<uint32>(cookie) << " outgoing=" << (outgoing ? 1 : 0);
		static const char* const strings[] = { "account", "name", "path", "reason" };
		for (const char* name : strings) {
			const char* value = NULL;
			if (message->FindString(name, &value) == B_OK)
				*line << " " << name << "=" << OneLine(value);
		}
		static const char* const numbers[] = { "bytes", "size", "rate", "remaining" };
		for (const char* name : numbers) {
			int64 value = 0;
			if (message->FindInt64(name, &value) == B_OK)
				*line << " " << name << "=" << static_cast<long long>(value);
		}
		if (message->what == kTransferCompleted || message->what == kTransferFailed)
			outcome->TransferEnded(message->what == kTransferCompleted);
		// Every file offered is taken when the probe accepts files, and
		// declined otherwise.
		if (message->what == kTransferOffered && !outgoing) {
			std::vector<std::pair<MsnChatSession*, TransferManager*>> managers;
			{
				std::lock_guard<std::mutex> guard(transfersLock);
				managers = transfers;
			}
			// Only the manager that holds the offer knows its cookie.
			for (auto& entry : managers) {
				if (acceptFolder.IsEmpty())
					entry.second->Decline(static_cast<uint32>(cookie));
				else
					entry.second->Accept(static_cast<uint32>(cookie));
			}
		}
	}

	// A line for each list the contact joined, named by the list, in the order
	// the store walks them.
	void _PrintListed(BMessage* message)
	{
		static const struct {
			int bit;
			const char* code;
		} lists[] = {
			{ MsnMainSessionData::kAllowList, "MalC" },
			{ MsnMainSessionData::kBlockList, "MblC" },
			{ MsnMainSessionData::kReverseList, "MrlC" },
			{ MsnMainSessionData::kForwardList, "MflC" },
		};
		int32 joined = message->GetInt32("lists", 0);
		BString fields;
		AppendFields(message, &fields);
		// The lines written in one go.
		lineBuffer.Truncate(0);
		for (const auto& list : lists) {
			if ((joined & list.bit) == 0)
				continue;
			if (!lineBuffer.IsEmpty())
				lineBuffer << "\n";
			lineBuffer << list.code << fields;
		}
		if (!lineBuffer.IsEmpty())
			PrintLine(lineBuffer, false);
	}

	static void AppendFields(BMessage* message, BString* line)
	{
		static const char* const names[] = { "Account", "account", "nickname", "text" };
		// A store event holds no string at all: one look instead of four.
		bool strings = message->CountNames(B_STRING_TYPE) > 0;
		for (const char* name : names) {
			const char* value = NULL;
			if (strings && message->FindString(name, &value) == B_OK)
				*line << " " << name << "=" << OneLine(value);
		}
		void* pointer = NULL;
		if (message->FindPointer("Contact", &pointer) == B_OK && pointer != NULL) {
			Contact* contact = static_cast<Contact*>(pointer);
			BString nickname;
			BString status;
			contact->GetPresence(&nickname, &status);
			*line << " Contact=" << contact->GetAccount()
			      << " nickname=" << OneLine(std::move(nickname)) << " status=" << status;
		}
	}

	Outcome* outcome; // not owned; outlives the looper
	MsnMainSession* session = NULL; // not owned
	BString account;
	BString acceptFolder;
	ProbeHistory* history = NULL; // not owned; outlives the looper
	std::mutex transfersLock; // guards transfers; never held across a manager's call out
	std::vector<std::pair<MsnChatSession*, TransferManager*>> transfers; // managers owned
	std::atomic<int32> chatLinesSeen { 0 };
	bool printLog = true;
	bool signedIn = false;
	bool synchronised = false; // the store has every announced list line
	int32 eventsUntold = 0; // handled since the output was last flushed
	BString lineBuffer; // the line of the event being handled
	static const int32 kEventsPerWake = 256;
};


int
Usage(const char* message)
{
	if (message != NULL)
		std::fprintf(stderr, "chirpa-probe: %s\n", message);
	std::fprintf(stderr,
	        "usage: chirpa-probe [--config FILE] [--status CODE] [--stay SECONDS]\n"
	        "                    [--no-history] [--no-log] [--chat CONTACT [--send-file PATH]\n"
	        "                     | --answer [--accept-files DIR] | --add-group NAME\n"
	        "                     | --rename-group ID NAME | --remove-group ID\n"
	        "                     | --move CONTACT FROM TO] ACCOUNT\n"
	        "       chirpa-probe --history ACCOUNT [--search WORDS]\n"
	        "The password is read from the first line of standard input; with --chat\n"
	        "every further line is sent to CONTACT as a text message. The texts of a\n"
	        "conversation are kept in the history unless --no-history is given;\n"
	        "--history prints the kept lines (or the hits of WORDS) and signs nothing in;\n"
	        "--no-log leaves the protocol lines (logC) out.\n");
	return kUsage;
}


bool
IsStatusCode(const char* code)
{
	const StatusInfo* choices = StatusTable::Choices();
	for (int32 i = 0; i < StatusTable::kChoiceCount; i++) {
		if (std::strcmp(code, choices[i].code) == 0)
			return true;
	}
	return false;
}

// --chat: the conversation with contact, fed from standard input.
// --send-file: path offered in chat once the contact is there; the outcome
// of the transfer.
int
SendFile(MsnChatSession* chat, ProbeLooper* looper, Outcome* outcome, const char* contact,
        const char* path)
{
	if (!outcome->WaitUntil([chat] { return chat->GetNbContacts() > 0; }, kDecisionLimit)) {
		PrintLine("file: nobody in the conversation to send it to");
		return kFileNotTransferred;
	}
	BString error;
	if (looper->TransfersOf(chat)->Offer(path, contact, &error) == 0) {
		PrintLine(BString("file: ") << error);
		return kFileNotTransferred;
	}
	// The transfer's own waits are bounded; this only keeps a hang from
	// lasting for ever.
	if (!outcome->WaitForTransfer(std::chrono::hours(1))) {
		return outcome->WaitForLoss(std::chrono::seconds(0)) ? kNoConnection : kTimedOut;
	}
	return outcome->TransferFailed() ? kFileNotTransferred : kSignedInAndSynced;
}


int
Chat(MsnMainSession* session, ProbeLooper* looper, Outcome* outcome, const char* contact,
        const char* sendFile, long stay)
{
	BString nickname(contact);
	Contact* known = session->GetSessionData()->FindContact(contact);
	if (known != NULL)
		nickname = known->GetNickname();
	// The session owns it from here on.
	ProbeChatSession* chat = new ProbeChatSession(contact, nickname, session);
	if (looper->PrintsLog())
		chat->WatchLog(looper);
	chat->Subscribe(looper);
	chat->Invite(contact);

	std::string text;
	while (std::getline(std::cin, text)) {
		if (!text.empty() && text.back() == '\r')
			text.pop_back();
		// As in a chat window, an empty line sends nothing.
		if (text.empty())
			continue;
		chat->SendMessage(text.c_str());
		if (ProbeHistory* history = looper->GetHistory())
			history->Sent(contact, text.c_str());
	}

	// Done when nothing waits any more: every text has gone out to someone
	// there, or the conversation ended. Events still on their way count too.
	bool done = outcome->WaitUntil(
	        [chat, looper] {
		        return chat->Started() == looper->ChatLinesSeen() && !chat->IsConnecting()
		                && chat->CountQueuedMessages() == 0
		                && (chat->GetNbContacts() > 0 || !chat->IsConnected());
	        },
	        kDecisionLimit);
	int result = kSignedInAndSynced;
	if (!done && outcome->WaitForLoss(std::chrono::seconds(0)))
		result = kNoConnection;
	else if (!done) {
		PrintLine("timed out");
		result = kTimedOut;
	} else if (sendFile != NULL)
		result = SendFile(chat, looper, outcome, contact, sendFile);
	if (result == kSignedInAndSynced && stay > 0
	        && outcome->WaitForLoss(std::chrono::seconds(stay)))
		result = kNoConnection;
	looper->DeleteTransfers();
	chat->Close();
	if (result == kSignedInAndSynced && outcome->Undeliverable())
		result = kUndeliverable;
	return result;
}


// What --add-group, --rename-group, --remove-group and --move ask for.
struct GroupChange {
	const char* option = NULL;
	BString name;
	BString contact;
	int group = -1;
	int to = -1;
};


// A group number of the command line, or -1.
int
GroupNumber(const char* text)
{
	char* end = NULL;
	long value = std::strtol(text, &end, 10);
	return *text != '\0' && *end == '\0' && value >= 0 && value <= INT32_MAX ? int(value) : -1;
}


// Sends the change and waits for the server's answer.
int
ChangeGroups(MsnMainSession* session, Outcome* outcome, const GroupChange& change)
{
	std::string option(change.option);
	if (option == "--add-group")
		session->AddGroup(change.name);
	else if (option == "--rename-group")
		session->RenameGroup(change.group, change.name);
	else if (option == "--remove-group")
		session->RemoveGroup(change.group);
	else
		session->MoveContact(change.contact, change.group, change.to);
	int result = outcome->WaitForGroupChange(kDecisionLimit);
	if (result == kTimedOut)
		PrintLine("timed out");
	return result;
}


// --answer: every invitation is taken (by the looper) until stay seconds pass
// without an event.
int
Answer(ProbeLooper* looper, Outcome* outcome, long stay)
{
	int result = kSignedInAndSynced;
	if (!outcome->WaitQuiet(std::chrono::seconds(stay)))
		result = kNoConnection;
	looper->DeleteTransfers();
	if (result == kSignedInAndSynced && outcome->TransferFailed())
		result = kFileNotTransferred;
	for (MsnChatSession* chat : outcome->Conversations())
		chat->Close();
	if (result == kSignedInAndSynced && outcome->Undeliverable())
		result = kUndeliverable;
	return result;
}

} // namespace


int
main(int argc, char** argv)
{
	BPrivate::KeepMemoryPrivate();
	const char* status = "NLN";
	long stay = 0;
	const char* account = NULL;
	const char* chatContact = NULL;
	const char* sendFile = NULL;
	const char* acceptFiles = NULL;
	bool answer = false;
	GroupChange groupChange;
	bool printHistory = false;
	bool keepHistory = true;
	bool printLog = true;
	const char* searchWords = NULL;
	for (int i = 1; i < argc; i++) {
		std::string option(argv[i]);
		bool hasValue = i + 1 < argc;
		if (option == "--config" && hasValue)
			setenv("CHIRPA_CONFIG", argv[++i], 1);
		else if (option == "--status" && hasValue)
			status = argv[++i];
		else if (option == "--stay" && hasValue) {
			char* end = NULL;
			stay = std::strtol(argv[++i], &end, 10);
			if (*end != '\0' || stay < 0 || stay > 86400)
				return Usage("--stay takes a number of seconds");
		} else if (option == "--chat" && hasValue)
			chatContact = argv[++i];
		else if (option == "--answer")
			answer = true;
		else if (option == "--send-file" && hasValue)
			sendFile = argv[++i];
		else if (option == "--accept-files" && hasValue)
			acceptFiles = argv[++i];
		else if (option == "--add-group" && hasValue) {
			groupChange.option = "--add-group";
			groupChange.name = argv[++i];
		} else if (option == "--rename-group" && i + 2 < argc) {
			groupChange.option = "--rename-group";
			groupChange.group = GroupNumber(argv[++i]);
			groupChange.name = argv[++i];
		} else if (option == "--remove-group" && hasValue) {
			groupChange.option = "--remove-group";
			groupChange.group = GroupNumber(argv[++i]);
		} else if (option == "--move" && i + 3 < argc) {
			groupChange.option = "--move";
			groupChange.contact = argv[++i];
			groupChange.group = GroupNumber(argv[++i]);
			groupChange.to = GroupNumber(argv[++i]);
		} else if (option == "--history")
			printHistory = true;
		else if (option == "--search" && hasValue)
			searchWords = argv[++i];
		else if (option == "--no-history")
			keepHistory = false;
		else if (option == "--no-log")
			printLog = false;
		else if (option == "--help" || option == "-h")
			return Usage(NULL);
		else if (option.size() > 0 && option[0] == '-')
			return Usage(("unknown option or missing value: " + option).c_str());
		else if (account == NULL)
			account = argv[i];
		else
			return Usage("one account only");
	}
	if (account == NULL)
		return Usage("no account given");
	if (searchWords != NULL && !printHistory)
		return Usage("--search needs --history");
	if (printHistory)
		return ProbeHistory::Print(account, searchWords);
	if (!IsStatusCode(status))
		return Usage("--status takes NLN, AWY, IDL, BSY, BRB, PHN, LUN or HDN");
	if ((chatContact != NULL) + answer + (groupChange.option != NULL) > 1)
		return Usage("--chat, --answer and the group options exclude each other");
	if (groupChange.option != NULL
	        && (groupChange.group < 0 && std::string(groupChange.option) != "--add-group"))
		return Usage("group numbers are whole numbers from 0");
	if (groupChange.option != NULL && std::string(groupChange.option) == "--move"
	        && groupChange.to < 0)
		return Usage("group numbers are whole numbers from 0");
	if (groupChange.option != NULL && !groupChange.name.IsEmpty()
	        && MsnMainSession::GroupNameForWire(groupChange.name).IsEmpty())
		return Usage("a group name takes at most 61 bytes once encoded");
	if (groupChange.option != NULL && groupChange.name.IsEmpty()
	        && (std::string(groupChange.option) == "--add-group"
	                || std::string(groupChange.option) == "--rename-group"))
		return Usage("a group name must not be empty");
	if (sendFile != NULL && chatContact == NULL)
		return Usage("--send-file needs --chat");
	if (acceptFiles != NULL && !answer)
		return Usage("--accept-files needs --answer");

	std::string password;
	ReadPassword(&password);

	PrintingPresenter presenter;
	BAlert::SetPresenter(&presenter);

	// Only conversations are kept.
	ProbeHistory history(account, keepHistory && (chatContact != NULL || answer));
	Outcome outcome;
	ProbeLooper* looper = new ProbeLooper(&outcome);
	looper->SetAccount(account);
	looper->SetHistory(&history);
	looper->SetPrintLog(printLog);
	if (acceptFiles != NULL)
		looper->AcceptFilesInto(acceptFiles);
	looper->Run();
	presenter.SetTarget(looper);

	MsnMainSession* session = new MsnMainSession();
	looper->SetSession(session);
	session->Subscribe(looper);
	if (printLog)
		session->WatchLog(looper);
	session->GetSessionData()->Subscribe(looper);

	int result;
	Reconnector* reconnector = NULL; // a looper; quit before the session goes
	if (!session->Connect()) {
		PrintLine("no connection");
		result = kNoConnection;
	} else {
		// With a stay, a connection lost after the sign-in is repaired.
		if (stay > 0) {
			outcome.SetRepairing();
			reconnector = new Reconnector(session);
			reconnector->Run();
		}
		session->Login(account, password.c_str(), status);
		result = outcome.Wait(kDecisionLimit);
		if (result == kTimedOut)
			PrintLine("timed out");
		history.SetOwnNickname(session->GetSessionData()->GetNickname());
		if (result == kSignedInAndSynced && chatContact != NULL)
			result = Chat(session, looper, &outcome, chatContact, sendFile, stay);
		else if (result == kSignedInAndSynced && answer)
			result = Answer(looper, &outcome, stay);
		else if (result == kSignedInAndSynced && groupChange.option != NULL)
			result = ChangeGroups(session, &outcome, groupChange);
		else if (result == kSignedInAndSynced && stay > 0) {
			if (outcome.WaitForLoss(std::chrono::seconds(stay)))
				result = kNoConnection;
		}
		// Ended while a lost connection was still being repaired.
		if (result == kSignedInAndSynced && outcome.Down())
			result = kNoConnection;
		if (reconnector != NULL) {
			reconnector->Stop();
			if (reconnector->Lock())
				reconnector->Quit();
		}
		if (outcome.SignedOutElsewhere())
			result = kElsewhere;
		if (result == kSignedInAndSynced || result == kUndeliverable
		        || result == kFileNotTransferred
		        || (groupChange.option != NULL && result == kGroupChangeRefusedExit))
			session->Logout();
	}
	WipePassword(&password);

	// The looper goes first: its events point into the store, which goes with
	// the session. Later events for it are dropped.
	if (looper->Lock())
		looper->Quit();
	delete session;
	BAlert::SetPresenter(NULL);
	return result;
}

#ifndef CHIRPA_NOTIFICATION_MSNMAINSESSION_H
#define CHIRPA_NOTIFICATION_MSNMAINSESSION_H

#include <atomic>
#include <vector>

#include <List.h>
#include <Locker.h>
#include <SecretText.h>
#include <String.h>

#include "ChatSessionOwner.h"
#include "GroupChanges.h"
#include "MsnSession.h"

class MsnChatSession;
class KeepAlive;
class MsnMainSessionData;
class PassportExchange;

// The session with the dispatch and notification servers: the sign-in (its
// Passport part in PassportExchange), the dispatcher of everything the server sends, and
// the contact list store that the server's lines keep up to date.
class MsnMainSession : public MsnSession, public ChatSessionOwner {
public:
	MsnMainSession();
	virtual ~MsnMainSession();

	// Expects the endpoint to be connected (Connect()); starts the receive
	// thread and sends the protocol versions. The password is kept masked
	// for signing in again, until a sign-out or a refusal.
	void Login(BString acc, const char* pass, BString status);
	// Connect() then Login() on a thread of its own, so that the caller (a
	// window) never waits on name resolution or a connect. When no
	// connection can be made the subscribers get kConnectionLost (with
	// "session", without "reported"). Deleting the session gives an
	// attempt under way up: its socket is closed and the thread joined.
	void SignIn(BString acc, const char* pass, BString status);
	void Authenticate();
	void Logout();
	// Connects to the dispatch server and signs in again with the stored
	// account and password and the status the user has now, then puts the
	// nickname back if the server's differs. False when no connection could
	// be made. For the Reconnector, after a lost connection.
	bool SignInAgain();
	// A sign-in of this session has completed (USR OK), now or earlier.
	bool HasSignedIn() const;

	// The text of the alert that tells the user his password was refused.
	static const char* const kAuthenticationFailedText;
	MsnMainSessionData* GetSessionData() override;

	// Account operations. Accounts and nicknames have their blanks encoded;
	// the store changes when the server's echo arrives. Each returns at once:
	// the session's sending thread writes it on the connection of the moment
	// (nowhere once that is gone); a status or nickname the server has not
	// confirmed when a connection is lost is put back by the next sign-in
	// (SignInAgain).
	void ChangeStatus(BString stat);
	void ChangeNickname(BString nick);
	void AddContact(BString acc);
	void BlockContact(BString acc);
	void UnblockContact(BString acc);
	void DeleteContact(BString acc);

	// The user's groups. Names are encoded for the wire; an empty name, or
	// one longer than GroupChanges::kMaxNameLength encoded, is not sent
	// (false). Removing a group first moves its members to group 0; moving
	// a contact adds it to the new group and, once the server has done
	// that, takes it out of the old one. The store changes with the
	// server's answers; an error answer is shown as an alert.
	bool AddGroup(BString name);
	bool RenameGroup(int group, BString name);
	void RemoveGroup(int group);
	void MoveContact(BString acc, int from, int to);
	// A group name as the wire carries it, or "" when it cannot be sent.
	static BString GroupNameForWire(BString name);

	// Conversations. RequestChat queues a chat session and asks the server for
	// a switchboard; replies are matched to the queue by their transaction
	// id (in request order when the id is not one of a waiting request).
	void RequestChat(MsnChatSession* session) override;
	// The oldest waiting chat session, taken off the queue and prepared for a
	// switchboard; NULL when none waits (or its window has closed since).
	MsnChatSession* GetSession();
	// The same for the request written with transaction id; the oldest one
	// when no request has that id and fallBack.
	MsnChatSession* GetSession(int32 id, bool fallBack);
	// Called by the MsnChatSession constructor: this session owns every chat
	// session made with it and deletes them, after stopping their receive
	// threads, when it is destroyed.
	void AdoptChatSession(MsnChatSession* session) override;
	// The user's texts its conversations gave up on so far, those already
	// ended included, each once: the difference over a sign-out is what
	// the user must be told of.
	int32 CountGivenUpTexts();
	// Nothing the server sends is handled any more: a connect under way is
	// given up, the keep-alive and a Passport exchange stop, and the receive
	// thread is joined. Before EndChatSessions, so that no handler hands a
	// switchboard to a conversation being freed. The destructor does it too.
	void StopReceiving();
	// Ends every conversation at once, each within
	// MsnChatSession::kStopTimeout (what is queued may still go out
	// meanwhile), and frees it. The destructor does it too.
	void EndChatSessions();
	// Called by MsnChatSession::Close: the session's place in the queue stays
	// (the server's reply for it still comes) but nobody gets that switchboard.
	void WithdrawChatSession(MsnChatSession* session) override;

	// Runs the handler for the message's command word; called by the receive
	// loop (and by tests, on any thread, with a connected endpoint).
	virtual void HandleMessage(BString message);
	// XFR NS hand-overs followed in one sign-in before it fails.
	static const int32 kMaxServerRedirections = 10;
	// The command words the dispatcher has a handler for, each once.
	static std::vector<BString> CommandWords();

protected:
	// Ends the keep-alive, then reports the loss.
	void ConnectionLost() override;

	// Sign-in.
	void CommandVER();
	void CommandCVR();
	void CommandXFRNS(BString server);
	void CommandUSRTWN(BString challenge);
	void CommandUSROK(BString nick);
	void CommandSYN(BString contacts, BString groups);
	void CommandOUT(BString arg);

	// Lists, presence and the server's own commands.
	void CommandMSG();
	void CommandCHG(BString stat);
	void CommandREA(BString nick);
	void CommandCHL(BString challenge);
	void CommandQRY();
	void CommandGTC(BString policy);
	void CommandBLP(BString privacy);
	void CommandPRP();
	void CommandLSG(BString groupname, BString groupindex);
	void CommandLST(BString account, BString nick, BString lists, BString groups);
	void CommandBPR();
	void CommandILN(BString acc, BString nick, BString stat);
	void CommandNLN(BString acc, BString nick, BString stat);
	void CommandFLN(BString acc);
	void CommandADD(BString list, BString acc, BString nick, BString groupindex);
	void CommandREM(BString list, BString acc, BString groupindex);
	void CommandADG(BString groupname, BString groupindex);
	void CommandRMG(BString groupindex);
	void CommandREG(BString groupindex, BString groupname);
	void CommandAccountError(BString number);
	void CommandAuthenticationError();
	void CommandHiddenError(BString id);
	// An error number answering a switchboard request: the waiting chat
	// session reports what it could not send. True when message was one.
	bool _ChatRequestRefused(const BString& message, const BString& word);

	// Conversations.
	void CommandXFRSB(BString id, BString address, BString authentication);
	void CommandRNG(
	        BString sessionID, BString address, BString authentication, BString acc, BString nick);

	// The stored sign-in values, read on the receive thread and on window
	// threads alike.
	BString GetAccountName() const;
	BString GetInitialStatus() const;

private:
	// Signs in with the account and password stored.
	void _SignIn(BString status);
	void _SetAccount(const BString& acc, const char* pass);

	void _ExpectSignInAnswer();
	static int32 _Connecting(void* data);
	// Ends the SignIn thread: at once when abandon (closing its socket until
	// it returns), else once it has run to its end.
	void _JoinConnecting(bool abandon);
	// The handlers by command word, in the order Dispatch tries them.
	static const DispatchRow<MsnMainSession>* DispatchTable();

	void RaiseAuthenticationFailed();
	// An error answering one of the group changes: alert and event; true
	// when message was one.
	// word is the line's first field.
	bool _GroupChangeRefused(const BString& message, const BString& word);
	void _GroupChangeAnswered(const BString& message, const BString& word);

	MsnMainSessionData* msnMainSessionData; // owned
	// Chat sessions waiting for a switchboard, oldest first, each with the
	// transaction id of its request (-1 until it is written); NULL for
	// one withdrawn since. Not owned here (chatsessions owns them).
	struct WaitingChat {
		MsnChatSession* session;
		int32 id;
	};
	std::vector<WaitingChat> waitingsessions;
	BLocker waitingsessionsLock; // guards waitingsessions
	// Held while a request is queued and its XFR written, so the queue's order
	// is the order of the requests on the wire.
	BLocker requestLock;
	BList chatsessions; // MsnChatSession*, owned
	int32 endedGivenUp = 0; // CountGivenUp of the chat sessions freed
	BLocker chatsessionsLock; // guards chatsessions, endedGivenUp

	// guards account, password, initialstatus, nsRedirections, the asked values
	mutable BLocker accountLock;
	BString account;
	SecretText password; // only ever revealed for the Passport login request
	BString initialstatus;
	int32 nsRedirections; // XFR NS followed since the sign-in began

	PassportExchange* passport; // owned
	KeepAlive* keepAlive; // owned
	// The nickname the user had when the connection was lost; put back after
	// the next sign-in when the server's differs. Guarded by accountLock.
	BString wantedNickname;
	bool signedInBefore; // guarded by accountLock
	// The status and nickname the user asked for last, until the server
	// confirms them. Guarded by accountLock.
	BString askedStatus;
	BString askedNickname;

	// A sign-in after a lost connection: the switchboard requests written on
	// the old connection will never be answered, so they are made again.
	void RequestWaitingChatsAgain();
	void _WriteChatRequest(MsnChatSession* session);
	GroupChanges groupChanges;

	// SignIn's thread (-1: none to join) and the status it signs in with;
	// both are set before the thread starts and read by it alone.
	thread_id connectingThread;
	BString connectingStatus;
	std::atomic<bool> connectingAbandoned;
	std::atomic<bool> connectingDone;
};

#endif // CHIRPA_NOTIFICATION_MSNMAINSESSION_H

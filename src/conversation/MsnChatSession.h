#ifndef CHIRPA_CONVERSATION_MSNCHATSESSION_H
#define CHIRPA_CONVERSATION_MSNCHATSESSION_H

#include <atomic>
#include <deque>
#include <functional>

#include <List.h>
#include <Locker.h>
#include <NetAddress.h>
#include <OS.h>
#include <String.h>

#include "MsnSession.h"
#include "SendingThread.h"

class ChatSessionOwner;

// One conversation on a switchboard server: it logs in (or answers an
// invitation), invites people, sends the user's text messages and posts what
// arrives as events. Until it is connected, invitations and messages wait in
// two queues; a switchboard is asked of the notification session when needed.
//
// Lifetime: a session made with a notification session belongs to it, which
// frees it (after stopping its receive thread) when it is itself destroyed;
// nothing else deletes one. A chat window that goes away calls Close(), never
// delete. Every operation may be called from any thread, and none waits on
// the switchboard: everything the session writes to it goes out from its own
// sending thread, in order, through a bounded queue.
class MsnChatSession : public MsnSession {
public:
	// Where a session stands. The legal moves: idle to waiting (a text or an
	// invitation needs a switchboard) or to logging in (an invitation
	// answered); waiting to logging in (a switchboard handed over); logging in
	// to connected; connected to sending and back (a batch of queued texts
	// any of them back to idle (the switchboard is gone), and any to closed,
	// which is final.
	enum State {
		kIdle,
		kWaitingForSwitchboard,
		kLoggingIn,
		kConnected,
		kClosed,
	};

	// account and nickname: the contact the conversation is opened with or by.
	// A non-NULL owner takes ownership of the new object.
	MsnChatSession(BString account, BString nickname, ChatSessionOwner* owner);
	virtual ~MsnChatSession();

	// Called by the notification session on a connected endpoint: starts the
	// receive thread and logs in to the switchboard, or answers an invitation.
	void Login(BString acc, BString authentication);
	void Answer(BString acc, BString authentication, BString ID);
	// The same on a switchboard at address, connected from the session's
	// sending thread (within kConnectTimeout), so the caller never waits for
	// it. A switchboard out of reach ends as a lost connection.
	void LoginAt(const BNetAddress& address, BString acc, BString authentication);
	void AnswerAt(const BNetAddress& address, BString acc, BString authentication, BString ID);

	// Sent at once while connected, otherwise queued; a switchboard is asked
	// for when none is pending.
	void Invite(BString account);
	// False, and the text not taken, when kMaxQueuedBytes are waiting
	// already (or the session is closed).
	bool SendMessage(BString text);
	// An invitation message (text/x-msmsgsinvite) with body, its Name: value
	// lines; sent, queued and reported undeliverable as texts are.
	bool SendInvitation(BString body);

	// Leaves the conversation ("OUT" when connected) and resets the session;
	// the next message or invitation asks for a new switchboard. Texts not
	// written yet are reported with kMessageUndeliverable.
	void Logout();
	// Resets the session so it can be connected again: idle, its contact queued
	// for the next invitation. Messages still queued are reported with
	// kMessageUndeliverable, one event each.
	void Disconnect();
	// Disconnect for a request or a switchboard that refused the session:
	// the reports carry the server's error number.
	void Refused(const char* code);
	// Told each text that cannot be delivered once the window has gone; it
	// may be called on any thread, during Close or later (the last texts
	// for a switchboard that stops reading), until the session is freed.
	typedef std::function<void(const BString& text)> UndeliveredHook;
	// The window that used the session has gone: the session leaves the
	// notification session's waiting queue (or logs out after what is queued
	// for the switchboard) and stays inert until its owner frees it. From
	// then on the texts that cannot be delivered go to undelivered, when
	// given, instead of being reported: a closed window takes no events.
	void Close(UndeliveredHook undelivered = UndeliveredHook());

	// The notification session's hand-over of a switchboard: like Disconnect,
	// but the queued messages are kept, and until Login's confirmation arrives
	// the session counts as connecting (a message typed meanwhile waits for it
	// instead of asking for another switchboard).
	void PrepareForSwitchboard();

	// Observable's Subscribe, except that the events this session raised
	// before anyone subscribed are delivered to the first subscriber: an
	// invitation's first lines arrive before any window has the session.
	void Subscribe(BLooper* looper) override;
	// Protocol log lines ('logC') are held too, until the first WatchLog or
	// Subscribe: they go to the first log watcher in order (the lines of an
	// answered invitation, the ANS sent, IRO, JOI, come before anyone has the
	// session). A subscriber that comes first ends the wait: nobody watches
	// the log then, and the held lines are dropped. A watcher takes none of
	// the held events, which stay for the conversation's window.
	void WatchLog(BLooper* looper) override;

	virtual void HandleMessage(BString message);

	void FlushInvites();
	void FlushMessages();

	BString GetAccount() const;
	BString GetNickname() const;
	ChatSessionOwner* GetSession() const;
	int32 GetNbContacts() const;
	int32 GetInvitesPending() const;
	bool IsConnected() const;
	// Waiting for a switchboard or logging in to one.
	bool IsConnecting() const;
	// Messages waiting to be sent: for a switchboard, or on it.
	int32 CountQueuedMessages() const;
	// The user's texts this session gave up on over its life, each once:
	// reported undeliverable or told to the Close hook.
	int32 CountGivenUp() const;

	// The bound an invitee has to join once the switchboard rings him; then
	// the conversation ends and what waited is reported.
	void SetJoinTimeout(bigtime_t timeout);
	static const bigtime_t kJoinTimeout = 60000000;
	// The session is about to go (its owner is being destroyed): what is
	// queued for the switchboard (a last "OUT" included) may still go out
	// until the destructor closes the connection, kStopTimeout after this
	// call at the latest; no new connection is made. Call it on every session first when
	// destroying several, so their waits overlap.
	void StopSending();
	static const bigtime_t kStopTimeout = 500000;
	// Stops sending (unless StopSending came first), waits for that as long
	// as its bound allows, then closes the connection and ends both threads:
	// whatever was still unwritten has been given up when it returns. Later
	// calls do nothing; the destructor makes the first one when nobody did.
	void End();

	// The header block of every text message sent; its bytes count in the
	// length on the command line.
	static constexpr char kMessageHeader[]
	        = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n";
	static constexpr int32 kMessageHeaderLength = sizeof(kMessageHeader) - 1;
	static constexpr char kInvitationHeader[]
	        = "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsinvite; charset=UTF-8\r\n\r\n";
	static constexpr int32 kInvitationHeaderLength = sizeof(kInvitationHeader) - 1;
	// Events kept for a first subscriber at most; later ones are dropped.
	static const int32 kMaxHeldEvents = 1000;

protected:
	void CommandIRO(BString acc, BString nick);
	void CommandANS();
	void CommandMSG(BString message);
	void CommandBYE(BString acc);
	void CommandUSR();
	void CommandJOI(BString acc, BString nick);
	void CommandRefused(const char* number, const char* text);
	// Any other error number: the answer to the log-in (id 0) or to an
	// invitation.
	void CommandError(BString number, BString id);

	// The switchboard closed the connection: what waited cannot go out there.
	virtual void ConnectionLost();
	bool LogWanted() const override;
	virtual void PublishLogLine(BMessage* line);

private:
	// One thing for the sending thread: a command, a text or invitation
	// (reported when it cannot go out), the last command of a connection, or
	// the connection to a switchboard with its log-in.
	struct Outgoing {
		enum Kind { kCommand, kPayload, kLast, kOpen };
		Kind kind;
		BString command;
		BString arguments;
		BString payload;
		uint32 connection; // ConnectionNumber() when it was queued
		BNetAddress address; // kOpen
	};

	// The handlers by command word, in the order Dispatch tries them.
	static const DispatchRow<MsnChatSession>* DispatchTable();
	// Moves to next when that is a legal move from the current state; false
	// otherwise. Called with stateLock held.
	bool MoveTo(State next);
	static bool IsLegalMove(State from, State to);

	// Idle again, the contact queued for the next invitation; the messages
	// taken out of the queues (none when keepMessages) go into dropped.
	// Nothing queued for the old switchboard is written any more.
	void Reset(bool keepMessages, BList* dropped);
	// Reset, then the texts reported (with the server's error number, when
	// not NULL); close: the connection is ended too.
	void DropSwitchboard(const char* code, bool close);
	// Texts go to the Close hook instead, once there is one.
	void ReportUndeliverable(BList* dropped, const BString& account, const char* code = NULL);
	// The conversation is over (the last one left, or nobody came): "OUT"
	// goes out after what is being written, and the texts not written yet
	// are reported, with the server's error number when there is one.
	void EndConversation(const char* code);
	void SetOwnAccount(const BString& acc);
	void Joined(BString acc, BString nick, bool invited);
	// Posts event to the subscribers, or keeps a copy until the first one.
	void Raise(BMessage* event);
	bool SendPayload(const BString& payload);
	// Queues for the sending thread; called with stateLock held.
	void Queue(Outgoing::Kind kind, const BString& command, const BString& arguments,
	        const BString& payload = BString());
	void QueueInvite(BString account);
	// Sends what held keeps (heldEvents or heldLog) to looper, unless
	// *released; then sets *released, so that from then on it goes out at once.
	void SendHeld(BList* held, std::atomic<bool>* released, BLooper* looper);
	void AskForSwitchboard();
	void Request();
	void FlushBeforeStop();
	void StartSession(const char* command, BString arguments);
	void OpenAt(const BNetAddress& address, const char* command, BString arguments);

	// The sending thread's step: the join bound, a switchboard request, the
	// next thing queued; then how long the thread may sleep.
	bigtime_t SendSome();
	// Writes the next thing queued; false when there was none (or the
	// session stops and stopping is false).
	bool WriteNext(bool stopping);
	void CheckJoinDeadline();
	static void EmptyList(BList* list);

	mutable BLocker stateLock; // guards every member below; never held across Send or a post
	State state;
	int32 nbcontacts;
	int32 invitespending;
	BList invitelist; // BString*, owned: accounts to invite once connected
	BList messagelist; // BString*, owned: payloads (header and text) to send once someone is there
	std::deque<Outgoing> outgoing; // for the sending thread, in order
	int32 queuedBytes; // payload bytes in messagelist and outgoing
	bigtime_t joinTimeout;
	bigtime_t joinDeadline; // system_time() by which someone must have joined; 0: none
	BString contactaccount;
	BString contactnickname;
	BString ownaccount; // the user's, as logged in to the switchboard
	ChatSessionOwner* owner; // not owned; it owns this session
	std::atomic<bool> delivering; // someone has subscribed: events go out at once
	BList heldEvents; // BMessage*, owned: raised before the first subscriber
	bool writingPayload; // the sending thread is writing a text it took
	bool requestWanted; // the sending thread asks the owner for a switchboard
	SendingThread sender; // woken for each thing queued (outgoing, requestWanted)
	// Someone watches the log or subscribed: log lines are no longer held
	// (read without the lock to skip making them).
	std::atomic<bool> logReleased;
	BList heldLog; // BMessage*, owned: 'logC' events before the first of them
	UndeliveredHook closedUndelivered; // given to Close
	std::atomic<int32> givenUp; // texts reported undeliverable or told to the hook
};

#endif // CHIRPA_CONVERSATION_MSNCHATSESSION_H

#ifndef CHIRPA_SESSION_MSNSESSION_H
#define CHIRPA_SESSION_MSNSESSION_H

#include <atomic>
#include <deque>
#include <functional>
#include <vector>

#include <Locker.h>
#include <NetAddress.h>
#include <NetEndpoint.h>
#include <OS.h>
#include <String.h>

#include "Observable.h"

class BMessage;
class ReceiveBuffer;
class SendingThread;

// One connection to a server of the service: numbered command lines out, a
// receive thread that cuts the incoming stream into messages and hands each to
// HandleMessage, and a 'logC' event for every message either way to the
// loopers watching the log.
//
// Subclasses start their receive thread with StartReceiveThread() and must call
// StopReceiveThread() first thing in their destructor, so no handler runs on a
// half-destroyed object.
//
// Writes happen on the calling thread, under the send lock, until the
// subclass starts a sending thread (StartSendingThread): from then on Send,
// SendCommand, WriteCommand and SendLast queue what they are given and
// return at once, and that thread writes it in queue order. It is stopped
// with StopSendingThread(), in the destructor as the receive thread is.
class MsnSession : public Observable {
public:
	MsnSession();
	virtual ~MsnSession();

	// Connects to the dispatch server of the server settings.
	bool Connect();
	// Connects to server; transactionID is 0 afterwards whatever the outcome.
	bool Connect(const BNetAddress& server);
	// Closes the connection and stops the receive thread. On the receive thread
	// itself the loop ends once the running handler returns (call it as a
	// handler's last step); elsewhere it returns without waiting for the thread.
	void Disconnect();

	// Writes data (with "\r\n" when newline) under the send lock and steps the
	// transaction id.
	void Send(BString data, bool newline);
	// Writes "command id arguments\r\n" (no blank before an empty arguments)
	// followed by payload, where id is the transaction id taken under the send
	// lock (or, with a sending thread, as it is queued), so two threads never
	// send the same id. Returns the id used.
	int32 SendCommand(BString command, BString arguments, BString payload = BString());
	// Writes data (with "\r\n") as the connection's last command, then
	// disconnects. The server closing in answer (to "OUT") is no lost
	// connection: the receive thread is told to stop before the write. Ends
	// within about kLastWriteTimeout twice whatever the server does: when
	// another write holds the send lock, or the command cannot be written
	// in time, the connection is closed without it. With a sending thread,
	// what was queued before goes out first; the whole ends within
	// kFlushTimeout, after which the connection is closed whatever is left.
	void SendLast(BString data);
	static const bigtime_t kFlushTimeout = 1000000;

	// The protocol log: a looper watching it receives a 'logC' event for
	// every line written or read from then on (subscribers do not). While
	// nobody watches, no log text is made at all. A looper that has quit
	// drops out by itself.
	virtual void WatchLog(BLooper* looper);
	void UnwatchLog(BLooper* looper);

	virtual void HandleMessage(BString message);
	BNetEndpoint* GetSocket();

	// The receive thread's entry function; data is the session.
	static int32 Receive(void* data);

	static BString Split(const BString& string, int index, char token);
	// Field index (from 1) of a command line, fields cut at blanks.
	static BString Field(const BString& line, int index);
	// Fields first to first + count - 1 of a command line, cut in one walk
	// (a missing field is empty).
	static void Fields(const BString& line, int first, BString* fields, int count);
	static BString Between(const BString& string, const BString& start, const BString& end);
	static BNetAddress IPAddress(BString ip);
	// Nicknames and group names as the server takes them: every byte outside
	// A-Za-z0-9 and .@_-~ as %XX, so "%" and line breaks go out unchanged.
	static void URLEncode(BString& text);
	static void URLDecode(BString& text);
	// An account as it goes into a command line: blanks as %20, the form
	// servers have always been sent. Empty (and logged) when it holds CR, LF
	// or NUL, which could end the line and start another command.
	static BString AccountForWire(BString account);
	// One "@" with text on both sides, no blank or control byte, at most
	// kMaxAccountLength bytes.
	static bool LooksLikeAccount(const BString& account);
	static constexpr int32 kMaxAccountLength = 129;
	// Longest nickname taken from a server, in its encoded form, as the
	// network's own clients bound it.
	static constexpr int32 kMaxNicknameLength = 387;
	// Writes to standard error that something the server sent was not taken,
	// with a printable start of it.
	static void LogRefused(const char* what, const BString& text);
	static BString Decoded(BString text);
	static BString Encoded(BString text);
	static BString Md5Encrypt(BString hash);

	// The credential masking of 'logC': text with its secret field turned into
	// asterisks (sent tells the direction).
	static BString MaskCredentials(BString text, bool sent);

	// The line a 'logC' event carries, every byte of it (NULs included).
	static BString LoggedLine(const BMessage& event);

	// The alert text shown when no server can be reached.
	static const char* const kNoConnectionText;
	// Shows an information alert with one "Ok" button without waiting for it:
	// what a server answers is handled on network threads, and none of them
	// may wait for the user (a sign-out joins them).
	static void TellUser(const char* title, const char* text);

	// A count a server announces (how many list lines follow): its decimal
	// digits, or 0 when the field is not a plain non-negative number or
	// exceeds kMaxListLength, so no sum of counts can overflow and a list
	// owed nothing more is complete.
	static int32 Count(const BString& field);
	// Most entries a server may put into one list (contacts, groups).
	static constexpr int32 kMaxListLength = 100000;

	// A write that cannot finish within this bound counts as a lost
	// connection; connecting is bounded the same way.
	static const bigtime_t kWriteTimeout = 10000000;
	static const bigtime_t kConnectTimeout = 10000000;
	// The bound on SendLast's wait for the send lock, and on its write.
	static const bigtime_t kLastWriteTimeout = 300000;
	// Changes kWriteTimeout for this session (tests).
	void SetWriteTimeout(bigtime_t timeout);
	// Most bytes waiting for a sending thread; more would mean a server that
	// has stopped reading for long.
	static const int32 kMaxQueuedBytes = 1024 * 1024;

	// Longest line or MSG payload taken from a server; anything longer ends the
	// connection as lost. Well above the 1664 bytes a switchboard relays, so
	// no real message comes near it.
	static const int32 kMaxFrameLength = 65536;

protected:
	// One row of a session's dispatch table: the handler for a command word
	// (field 1), or for one value of field 3 when field3 is not NULL.
	template<class Session> struct DispatchRow {
		const char* command;
		const char* field3; // NULL: any
		void (*handle)(Session& session, const BString& message);
	};

	// Runs the handler of the first row that takes message, trying the rows
	// in order; rows sharing a command word stand together, and when none of
	// them takes field 3 the message is dropped. False when no row names the
	// command word.
	// command is the line's first field, when the caller has cut it already.
	template<class Session>
	static bool Dispatch(const DispatchRow<Session>* table, Session& session,
	        const BString& message, const BString* command = NULL);

	// Joins receive threads that have ended, then spawns and resumes a new one
	// ("NS_thread", B_NORMAL_PRIORITY) reading this session. Safe to call on the
	// old receive thread (the server hand-over): that thread ends when its
	// handler returns and is joined later.
	thread_id StartReceiveThread();
	// Stops the receive thread as Disconnect does and joins every receive thread
	// of this session except the calling one. For good: a StartReceiveThread
	// after it, or racing with it (a server hand-over on the receive thread),
	// starts nothing and returns B_NOT_ALLOWED.
	void StopReceiveThread();
	// Whether a line's 'logC' event is wanted: someone watches the log.
	virtual bool LogWanted() const;
	// Posts a 'logC' event (every line written or read) to the log watchers.
	virtual void PublishLogLine(BMessage* line);
	// Raised on the receive thread when the connection ended without
	// Disconnect; the default posts kConnectionLost.
	virtual void ConnectionLost();

	// SendCommand that tells whether every byte went out: B_OK, or the
	// failure, after which the connection has been closed as lost (the
	// receive thread raises ConnectionLost unless the session was ending it).
	// id, when not NULL, receives the transaction id used. With a
	// connection number (not -1), nothing is written and B_CANCELED returned
	// unless that connection is still the session's.
	// idTaken, when given, is called with the id under the send lock before
	// the write, so an answer can never come before the caller knows it.
	// With a sending thread, B_OK means queued (the write's failure then
	// ends the connection as lost); B_CANCELED as above, and B_WOULD_BLOCK
	// when kMaxQueuedBytes are waiting already, which ends the connection
	// as lost too: a server that takes nothing of that much is not reading.
	status_t WriteCommand(const BString& command, const BString& arguments, const BString& payload,
	        int32* id = NULL, int64 connection = -1,
	        const std::function<void(int32)>& idTaken = nullptr);
	// SendLast on that connection only: when the session has connected
	// anew since, nothing is written and the new connection stays.
	void SendLastOn(uint32 connection, BString data);
	// The receive loop handles nothing more on this connection, which stays
	// open (a last command still goes out on it).
	void StopReading();
	// Counts the connections made: Connect steps it under the send lock, so
	// a writer that holds the lock and reads the same number as when it
	// queued its command writes to the connection it meant.
	uint32 ConnectionNumber() const;

	// Starts the thread ("NS_sender") that writes everything this session
	// sends from then on. What is queued belongs to one connection: a new
	// Connect drops what was queued for the old one.
	void StartSendingThread();
	// Ends the sending thread without writing what is still queued, after
	// closing the connection (which frees a write that is stuck). For good.
	void StopSendingThread();

	// The server must have sent the next message within timeout microseconds
	// (0: no limit), counted from now however it spaces its bytes; otherwise
	// the connection ends as lost and AnswerOverdue() tells why.
	void SetAnswerDeadline(bigtime_t timeout);
	bool AnswerOverdue() const;

	sem_id sync; // the send lock: one write and the id step are indivisible
	std::atomic<int32> transactionID;
	thread_id msn_thread; // guarded by receiveLock
	BNetEndpoint* socket; // owned

private:
	void ReceiveLoop();
	bool Fill(ReceiveBuffer& buffer);
	bool KeepReading();
	void EndReceiving();
	void JoinEndedThreads(bool includeCurrent);
	void Log(const BString& text, bool sent);
	// Writes data with the send lock held; a failed or timed-out write
	// closes the connection as lost.
	status_t WriteLocked(const BString& data);
	void SendLastIf(int64 connection, BString data);
	void CloseAsLost();

	// Logs data, then writes it with the send lock held.
	status_t WriteLogged(const BString& data);

	// One line for the sending thread, its transaction id already in it.
	struct QueuedLine {
		BString data;
		uint32 connection; // written only while that is ConnectionNumber()
		bool last; // SendLast's: data without its line end
		int64 serial; // of the SendLast waiting for it
	};
	// Queues format(id) for the connection (-1: the current one), id being
	// the transaction id, stepped under queueLock so that ids rise in queue
	// order. A last line is never refused for want of room.
	status_t Enqueue(const std::function<BString(int32 id)>& format, int64 connection, bool last,
	        int32* idUsed, const std::function<void(int32)>& idTaken);
	// The sending thread's step: writes everything queued.
	bigtime_t WriteQueued();
	bool WriteNextQueued();
	static BString CommandLine(
	        const BString& command, int32 id, const BString& arguments, const BString& payload);

	BLocker receiveLock; // guards msn_thread, the two flags and retiredThreads
	bool stopRequested;
	bool stoppedForGood; // StopReceiveThread has run
	std::vector<thread_id> retiredThreads; // replaced or stopped, not joined yet
	std::atomic<bigtime_t> answerDeadline; // system_time() of the limit, 0: none
	std::atomic<bool> answerOverdue;
	std::atomic<uint32> connectionNumber; // written with sync and queueLock held
	Observable logWatchers; // the loopers that take the 'logC' events

	// Never held across a write or a post; only an idTaken's lock nests in it.
	BLocker queueLock; // guards queued, queuedBytes, the serials; pairs ids with connections
	std::deque<QueuedLine> queued;
	int32 queuedBytes;
	int64 lastQueued; // serial of the latest SendLast queued
	int64 lastWritten; // serial of the latest SendLast the thread is done with
	sem_id lastDone; // released as the thread is done with a SendLast's line
	SendingThread* sender; // owned; NULL until StartSendingThread
};

template<class Session>
bool
MsnSession::Dispatch(const DispatchRow<Session>* table, Session& session, const BString& message,
        const BString* command)
{
	BString cut;
	if (command == NULL) {
		cut = Field(message, 1);
		command = &cut;
	}
	BString third;
	bool commandSeen = false;
	for (const DispatchRow<Session>* row = table; row->command != NULL; row++) {
		// The first byte tells most rows apart without a comparison call.
		if ((*command)[0] != row->command[0] || *command != row->command) {
			if (commandSeen)
				return true;
			continue;
		}
		if (row->field3 != NULL) {
			if (!commandSeen)
				third = Field(message, 3);
			commandSeen = true;
			if (third != row->field3)
				continue;
		}
		row->handle(session, message);
		return true;
	}
	return commandSeen;
}

#endif // CHIRPA_SESSION_MSNSESSION_H

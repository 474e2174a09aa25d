#ifndef CHIRPA_FILETRANSFER_FILETRANSFER_H
#define CHIRPA_FILETRANSFER_FILETRANSFER_H

#include <atomic>
#include <functional>
#include <mutex>

#include <File.h>
#include <Messenger.h>
#include <NetEndpoint.h>
#include <OS.h>
#include <String.h>

#include "IncomingFile.h"
#include "TransferProgress.h"

// One file moving between two clients over a direct connection (MSNFTP), on
// a thread of its own. The sending side listens and accepts one connection,
// which must log in with the other side's account and the auth cookie; the
// receiving side connects, checks the announced size against the offer and
// writes to a part file that gets its name only when every byte is in.
// Progress and the end are posted to the target (TransferCodes.h).
//
// Every wait is bounded by the timeout (120 s by default): the connection,
// each read and write, the sender's details. Cancel works from any thread.
class FileTransfer {
public:
	// Called on the transfer's thread as its last act with the cancel code
	// the conversation should carry to the other side ("FTTIMEOUT", "FAIL"),
	// or NULL when the other side knows already (it cancelled, or all went
	// well) or the user cancelled (Cancel's caller tells the other side).
	typedef std::function<void(uint32 cookie, const char* cancelCode)> EndFunction;

	// Sends the file at path, of size bytes (the size offered), to peer.
	static FileTransfer* Outgoing(uint32 cookie, const BString& path, int64 size,
	        const BString& peer, uint32 authCookie, BMessenger target, EndFunction ended);
	// Receives the offered file into folder; ownAccount logs in to the sender.
	static FileTransfer* Incoming(uint32 cookie, const BString& folder, const BString& offeredName,
	        int64 size, const BString& ownAccount, BMessenger target, EndFunction ended);
	// Cancels the transfer if it still runs and waits for its thread.
	~FileTransfer();

	void SetTimeout(bigtime_t timeout);

	// Sending side, before Start: opens the file and listens on address
	// (numeric, the conversation's own local address) at a free port.
	status_t Listen(const BString& address, uint16* port);
	// Receiving side, after Start: where the sender listens. fallback (may be
	// empty) is tried when address cannot be reached.
	void SetSender(const BString& address, uint16 port, uint32 authCookie,
	        const BString& fallback = BString());

	status_t Start();
	// Stops the transfer: the other side is told on the direct connection
	// (a cancel block or "CCL" unless a chunk of blocks is on its way, when
	// the closed connection says it), the partial file is removed, and the
	// failure event carries reason.
	void Cancel(const BString& reason = "Cancelled.");
	// The thread has finished (it is still to be joined by the destructor).
	bool HasEnded() const;

	uint32 Cookie() const;
	bool IsOutgoing() const;

	static constexpr int32 kMaxBlock = 2045;
	static constexpr bigtime_t kDefaultTimeout = 120000000LL;
	static const char* const kByeOk;

	FileTransfer(const FileTransfer&) = delete;
	FileTransfer& operator=(const FileTransfer&) = delete;

private:
	FileTransfer(uint32 cookie, bool outgoing, int64 size, BMessenger target, EndFunction ended);

	static status_t ThreadEntry(void* data);
	void Run();
	// Each returns the cancel code for the conversation (or NULL) and has
	// posted the outcome.
	const char* RunSender();
	const char* RunReceiver();
	const char* SendBlocks();
	const char* ReceiveBlocks();
	const char* Fail(const BString& reason, const char* code);
	// Writes the gathered bytes; the cancel code when the disk refused them.
	const char* WritePending(const char* bytes, size_t* filled);

	bool ReadLine(BString* line);
	bool ReadBytes(void* buffer, int32 size);
	bool SendText(const char* text);
	bool SendRaw(const void* buffer, int32 size);
	void Publish(BNetEndpoint* endpoint);
	// The reason for a read or write that failed: cancelled, timed out, or
	// the other side gone.
	const char* LostConnection();
	BString CancelReason();

	const uint32 cookie;
	const bool outgoing;
	const int64 size;
	TransferProgress progress;
	EndFunction ended;
	bigtime_t timeout;

	// Sending side.
	BString path;
	BString peer;
	uint32 authCookie;
	BFile source;
	BNetEndpoint* listener; // owned

	// Receiving side.
	BString folder;
	BString offeredName;
	BString ownAccount;
	IncomingFile incoming;
	sem_id senderKnown; // released by SetSender and Cancel
	BString senderAddress; // the four below guarded by stateLock
	BString senderFallback;
	uint16 senderPort;
	uint32 senderCookie;

	std::mutex stateLock; // guards connection, the sender's details and stage
	BNetEndpoint* connection; // owned; set once by the thread
	int32 stage; // what Cancel must say on the connection
	std::mutex sendLock; // one writer on the connection at a time
	BString cancelReason; // guarded by stateLock
	std::atomic<bool> cancelled; // set under stateLock
	std::atomic<bool> finished;
	thread_id thread;

	char buffer[65536];
	int32 bufferStart;
	int32 bufferEnd;
	bool lastReadTimedOut;
};

#endif // CHIRPA_FILETRANSFER_FILETRANSFER_H

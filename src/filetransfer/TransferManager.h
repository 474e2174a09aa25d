#ifndef CHIRPA_FILETRANSFER_TRANSFERMANAGER_H
#define CHIRPA_FILETRANSFER_TRANSFERMANAGER_H

#include <functional>
#include <map>
#include <mutex>

#include <Messenger.h>
#include <OS.h>
#include <String.h>

class FileTransfer;
class Invitation;

// The file transfers of one conversation: it offers files, answers the
// other side's invitation messages (text/x-msmsgsinvite bodies) and runs a
// FileTransfer for each accepted offer. Its events (TransferCodes.h) go to
// the target looper. An invitation for any other application is refused
// with REJECT_NOT_INSTALLED.
//
// Every operation may be called from any thread; send is called without any
// lock of the manager held, from the caller's thread or a transfer's.
class TransferManager {
public:
	// Writes an invitation body into the conversation.
	typedef std::function<void(const BString& body)> SendFunction;
	// The numeric local address of the conversation's connection, where an
	// outgoing file is offered ("" when there is none).
	typedef std::function<BString()> AddressFunction;

	TransferManager(const BString& ownAccount, SendFunction send, AddressFunction localAddress,
	        BMessenger target);
	// Withdraws open offers (CANCEL to the other side), stops every transfer
	// and waits for their threads.
	~TransferManager();

	// Where received files go; by default the user's download folder, made
	// when missing.
	void SetFolder(const BString& folder);
	// The bound of every wait of the transfers (120 s by default).
	void SetTimeout(bigtime_t timeout);

	// Offers the file at path to the conversation; its cookie, or 0 and the
	// reason in error when it cannot be offered.
	uint32 Offer(const BString& path, const BString& contact, BString* error);
	void Accept(uint32 cookie);
	void Decline(uint32 cookie);
	void Cancel(uint32 cookie);

	// An invitation message from account arrived in the conversation.
	void HandleInvitation(const BString& account, const BString& body);
	// An invitation body of ours could not be sent: the offer or transfer it
	// belonged to ends as failed. False when it ended none (a cancel, or a
	// transfer already over).
	bool HandleUndeliverable(const BString& body);

	// Offers and transfers that have not ended.
	int32 CountActive();

	// Open records at most (offers a peer can make pile up otherwise).
	static constexpr int32 kMaxActive = 64;

	TransferManager(const TransferManager&) = delete;
	TransferManager& operator=(const TransferManager&) = delete;

private:
	enum State {
		kOffered, // waiting for the receiver's answer
		kAccepted, // receiver: accepted, waiting for the sender's address
		kTransferring,
		kEnded,
	};
	struct Record {
		bool outgoing = false;
		State state = kOffered;
		BString account; // the other side (once known, for an outgoing one)
		BString name;
		BString path; // outgoing: the file sent
		int64 size = 0;
		FileTransfer* transfer = NULL; // owned
	};

	void HandleInvite(const BString& account, const Invitation& invitation, uint32 cookie);
	void HandleAccept(const BString& account, const Invitation& invitation, uint32 cookie);
	void HandleCancel(const BString& account, const Invitation& invitation, uint32 cookie);
	void StartSending(uint32 cookie, const BString& account);
	void TransferEnded(uint32 cookie, const char* cancelCode);
	// Deletes the transfers whose threads have finished and forgets ended
	// records. Called without transfersLock.
	void Reap();
	void SendCancel(uint32 cookie, const char* code);
	void PostAccepted(uint32 cookie, bool outgoing, const BString& account);
	void PostFailed(uint32 cookie, bool outgoing, const BString& reason, bool declined = false);
	uint32 NewCookie();
	static BString CancelText(const BString& account, const BString& code);

	const BString ownAccount;
	SendFunction send;
	AddressFunction localAddress;
	BMessenger target;

	std::mutex transfersLock; // guards the members below; never held across send or a join
	std::map<uint32, Record> records;
	BString folder;
	bigtime_t timeout;
};

#endif // CHIRPA_FILETRANSFER_TRANSFERMANAGER_H

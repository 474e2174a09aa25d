/*
 * Negotiates file transfers by invitation messages and runs a FileTransfer for each one agreed on.
 * To send, Offer issues an INVITE, and the contact's ACCEPT leads through HandleAccept to
 * StartSending, which listens and answers with address and port. To receive, HandleInvite
 * announces the offer, Accept starts a transfer that waits, and the sender's second message
 * reaches it through HandleAccept. All share the records, keyed by cookie and guarded by
 * transfersLock; a record's state decides which messages still count. Messages are sent and
 * transfers deleted only with the lock released, and Reap clears away what has ended.
 */
#include <vector>

#include <Entry.h>
#include <File.h>
#include <FindDirectory.h>
#include <Message.h>
#include <Path.h>
#include <Random.h>

#include "FileTransfer.h"
#include "Invitation.h"
#include "TransferCodes.h"
#include "TransferManager.h"

namespace {

// The cookie is widened to int64 so that one of 2^31 or more is still written as a positive
// decimal number.
Invitation
Answer(const char* command, uint32 cookie)
{
	Invitation answer;
	answer.Set("Invitation-Command", command);
	answer.Set("Invitation-Cookie", static_cast<int64>(cookie));
	return answer;
}

} // namespace


TransferManager::TransferManager(const BString& ownAccount, SendFunction send,
        AddressFunction localAddress, BMessenger target)
    : ownAccount(ownAccount)
    , send(send)
    , localAddress(localAddress)
    , target(target)
    , timeout(FileTransfer::kDefaultTimeout)
{
}


// Takes the transfers out of the records under the lock but deletes them after releasing it: the
// thread being joined may be waiting for transfersLock in TransferEnded. Marking each record ended
// first keeps that call from sending a second cancel.
TransferManager::~TransferManager()
{
	std::vector<uint32> open;
	std::vector<FileTransfer*> transfers;
	{
		std::lock_guard<std::mutex> guard(transfersLock);
		for (auto& [cookie, record] : records) {
			if (record.state != kEnded)
				open.push_back(cookie);
			if (record.transfer != NULL)
				transfers.push_back(record.transfer);
			record.state = kEnded;
			record.transfer = NULL;
		}
	}
	for (uint32 cookie : open)
		SendCancel(cookie, "OUTBANDCANCEL");
	// Each destructor cancels its transfer and joins the thread, whose last
	// act (TransferEnded) finds the record ended and sends nothing.
	for (FileTransfer* transfer : transfers)
		delete transfer;
}


// Accept copies the folder, so a change affects only files accepted later. An empty folder means
// the user's download directory.
void
TransferManager::SetFolder(const BString& newFolder)
{
	std::lock_guard<std::mutex> guard(transfersLock);
	folder = newFolder;
}


// Copied into a transfer when it is created; those already running keep their old limit.
void
TransferManager::SetTimeout(bigtime_t newTimeout)
{
	std::lock_guard<std::mutex> guard(transfersLock);
	timeout = newTimeout;
}


// Returns the new cookie, or 0 with error set; in that case no record is left and nothing has been
// sent or posted.
uint32
TransferManager::Offer(const BString& path, const BString& contact, BString* error)
{
	Reap();
	BFile file(path.String(), B_READ_ONLY);
	off_t size = 0;
	// Only a regular file: a folder (dropped, say) has no bytes to send.
	if (!BEntry(path.String()).IsFile() || file.InitCheck() != B_OK
	        || file.GetSize(&size) != B_OK) {
		*error = BString("The file ") << path << " cannot be read.";
		return 0;
	}
	// The other side is told the leaf only; the full path stays in the record until StartSending
	// opens the file.
	BPath leaf(path.String());
	Record record;
	record.outgoing = true;
	record.account = contact;
	record.name = leaf.Leaf();
	record.path = path;
	record.size = size;
	uint32 cookie;
	{
		std::lock_guard<std::mutex> guard(transfersLock);
		// Reap ran above, so transfers that have ended do not use up places.
		if (static_cast<int32>(records.size()) >= kMaxActive) {
			*error = "Too many transfers at once.";
			return 0;
		}
		cookie = NewCookie();
		if (cookie == 0) {
			*error = "No random numbers could be had for the invitation.";
			return 0;
		}
		// The record must be in place before the INVITE goes out, or a quick answer would find no
		// such cookie and be dropped.
		records[cookie] = record;
	}
	Invitation offer;
	offer.Set("Application-Name", "File Transfer");
	offer.Set("Application-GUID", Invitation::kFileTransferGUID);
	offer.Set("Invitation-Command", "INVITE");
	offer.Set("Invitation-Cookie", static_cast<int64>(cookie));
	offer.Set("Application-File", record.name);
	offer.Set("Application-FileSize", static_cast<int64>(size));
	offer.Set("Connectivity", "N");
	send(offer.Flatten());

	BMessage event(kTransferOffered);
	event.AddInt32("cookie", static_cast<int32>(cookie));
	event.AddBool("outgoing", true);
	event.AddString("account", contact);
	event.AddString("name", record.name);
	event.AddInt64("size", size);
	target.SendMessage(&event);
	return cookie;
}


// The move from kOffered to kAccepted happens under the same lock as the check, so a second call
// for the cookie returns without starting another transfer. What is needed later is copied out,
// since the record may not be touched once the lock is released.
void
TransferManager::Accept(uint32 cookie)
{
	Reap();
	BString offeredName;
	BString account;
	int64 size;
	BString into;
	bigtime_t waitLimit;
	{
		std::lock_guard<std::mutex> guard(transfersLock);
		auto found = records.find(cookie);
		if (found == records.end() || found->second.outgoing || found->second.state != kOffered)
			return;
		found->second.state = kAccepted;
		offeredName = found->second.name;
		account = found->second.account;
		size = found->second.size;
		into = folder;
		waitLimit = timeout;
	}
	if (into.IsEmpty()) {
		BPath downloads;
		// The last argument has the directory created if it does not exist.
		if (find_directory(B_USER_DOWNLOADS_DIRECTORY, &downloads, true) == B_OK)
			into = downloads.Path();
	}
	if (into.IsEmpty()) {
		{
			std::lock_guard<std::mutex> guard(transfersLock);
			records[cookie].state = kEnded;
		}
		SendCancel(cookie, "FAIL");
		PostFailed(cookie, false, "There is no download folder to save the file in.");
		return;
	}
	// The callback holds a bare pointer to this manager. That works because the manager's
	// destructor joins the transfers in the records before it returns.
	FileTransfer* transfer = FileTransfer::Incoming(cookie, into, offeredName, size, ownAccount,
	        target, [this](uint32 ended, const char* code) { TransferEnded(ended, code); });
	transfer->SetTimeout(waitLimit);
	{
		// Stored before the ACCEPT is sent: HandleAccept ignores the sender's connection details
		// while the record has no transfer to hand them to.
		std::lock_guard<std::mutex> guard(transfersLock);
		records[cookie].transfer = transfer;
	}
	transfer->Start();

	Invitation answer = Answer("ACCEPT", cookie);
	answer.Set("Launch-Application", "FALSE");
	answer.Set("Request-Data", "IP-Address:");
	send(answer.Flatten());

	PostAccepted(cookie, false, account);
}


void
TransferManager::Decline(uint32 cookie)
{
	{
		std::lock_guard<std::mutex> guard(transfersLock);
		auto found = records.find(cookie);
		if (found == records.end() || found->second.outgoing || found->second.state != kOffered)
			return;
		found->second.state = kEnded;
	}
	SendCancel(cookie, "REJECT");
	PostFailed(cookie, false, "Declined.", true);
	Reap();
}


// Marks the record ended before anything else, so that the transfer's own end, reported to
// TransferEnded, adds no second message. A running transfer posts its failure event itself; an
// offer nobody has accepted has no thread to do so, and PostFailed stands in.
void
TransferManager::Cancel(uint32 cookie)
{
	FileTransfer* transfer;
	bool outgoing;
	{
		std::lock_guard<std::mutex> guard(transfersLock);
		auto found = records.find(cookie);
		if (found == records.end() || found->second.state == kEnded)
			return;
		outgoing = found->second.outgoing;
		// An offer not taken yet is declined.
		if (!outgoing && found->second.state == kOffered) {
			transfer = NULL;
		} else {
			found->second.state = kEnded;
			transfer = found->second.transfer;
		}
	}
	// Decline takes transfersLock itself, and a std::mutex cannot be locked twice by one thread,
	// so this waits until the block above has released it.
	if (!outgoing && transfer == NULL) {
		Decline(cookie);
		return;
	}
	SendCancel(cookie, "OUTBANDCANCEL");
	if (transfer != NULL)
		transfer->Cancel("Cancelled.");
	else
		PostFailed(cookie, outgoing, "Cancelled.");
	Reap();
}


// Entry point for messages from the other participants. Unreadable bodies and unknown commands are
// dropped silently. Cookie 0 is refused too, being the value Offer returns for failure.
void
TransferManager::HandleInvitation(const BString& account, const BString& body)
{
	Reap();
	Invitation invitation;
	uint32 cookie;
	// A body that cannot be understood cannot be answered either.
	if (!invitation.Parse(body) || !invitation.Cookie(&cookie) || cookie == 0)
		return;
	BString command = invitation.Command();
	if (command == "INVITE")
		HandleInvite(account, invitation, cookie);
	else if (command == "ACCEPT")
		HandleAccept(account, invitation, cookie);
	else if (command == "CANCEL")
		HandleCancel(account, invitation, cookie);
}


// Ends the transfer whose INVITE or ACCEPT did not get through, and returns true only if there was
// one still open. An undelivered CANCEL needs nothing, as its record was ended or never made.
bool
TransferManager::HandleUndeliverable(const BString& body)
{
	Invitation invitation;
	uint32 cookie;
	if (!invitation.Parse(body) || !invitation.Cookie(&cookie))
		return false;
	BString command = invitation.Command();
	if (command != "INVITE" && command != "ACCEPT")
		return false;
	FileTransfer* transfer;
	bool outgoing;
	{
		std::lock_guard<std::mutex> guard(transfersLock);
		auto found = records.find(cookie);
		if (found == records.end() || found->second.state == kEnded)
			return false;
		// Nothing reached the other side, so nothing is said to it either.
		found->second.state = kEnded;
		transfer = found->second.transfer;
		outgoing = found->second.outgoing;
	}
	BString reason = command == "INVITE" ? "The offer could not be delivered."
	                                     : "The answer to the offer could not be delivered.";
	// As the state is ended already, the cancelled transfer sends nothing and only reports the
	// reason to the user.
	if (transfer != NULL)
		transfer->Cancel(reason);
	else
		PostFailed(cookie, outgoing, reason);
	Reap();
	return true;
}


void
TransferManager::HandleInvite(const BString& account, const Invitation& invitation, uint32 cookie)
{
	// Compared without case, since the hexadecimal letters of a GUID may be written either way.
	if (invitation.ApplicationGUID().ICompare(Invitation::kFileTransferGUID) != 0) {
		SendCancel(cookie, "REJECT_NOT_INSTALLED");
		return;
	}
	int64 size;
	BString name = invitation.Value("Application-File");
	// size is set only when refuse ends up false, and it is read only in that case.
	bool refuse = name.IsEmpty() || !invitation.FileSize(&size);
	bool known = false;
	if (!refuse) {
		std::lock_guard<std::mutex> guard(transfersLock);
		// Looked up and inserted under one lock. A cookie already in the records, even one of our
		// own offers, is ignored without an answer, so a repeated INVITE neither replaces a
		// running transfer nor shows the offer twice.
		known = records.find(cookie) != records.end();
		refuse = !known && static_cast<int32>(records.size()) >= kMaxActive;
		if (!known && !refuse) {
			Record record;
			record.account = account;
			record.name = name;
			record.size = size;
			records[cookie] = record;
		}
	}
	if (known)
		return;
	if (refuse) {
		SendCancel(cookie, "FAIL");
		return;
	}
	BMessage event(kTransferOffered);
	// A peer's cookie may use all 32 bits: 4294967295 appears as -1 in the event, and casting it
	// back to uint32 restores it.
	event.AddInt32("cookie", static_cast<int32>(cookie));
	event.AddBool("outgoing", false);
	event.AddString("account", account);
	event.AddString("name", name);
	event.AddInt64("size", size);
	target.SendMessage(&event);
}


// An ACCEPT means two things. For our own offer it says that the contact wants the file; for a
// file we accepted it is the sender's reply, telling where to connect. Both cases move on to
// kTransferring, so a repeated ACCEPT, or one from another participant, matches neither branch and
// is ignored.
void
TransferManager::HandleAccept(const BString& account, const Invitation& invitation, uint32 cookie)
{
	FileTransfer* transfer = NULL;
	bool outgoing;
	{
		std::lock_guard<std::mutex> guard(transfersLock);
		auto found = records.find(cookie);
		if (found == records.end())
			return;
		Record& record = found->second;
		outgoing = record.outgoing;
		if (outgoing && record.state == kOffered) {
			// The first participant to accept is the one the file goes to.
			record.state = kTransferring;
			record.account = account;
		} else if (!outgoing && record.state == kAccepted && record.transfer != NULL
		        && record.account.ICompare(account) == 0) {
			record.state = kTransferring;
			transfer = record.transfer;
		} else {
			return;
		}
	}
	if (outgoing) {
		StartSending(cookie, account);
		return;
	}
	BString address;
	BString fallback;
	uint16 port;
	uint32 authCookie;
	if (!invitation.Address("IP-Address", &address) || !invitation.Port(&port)
	        || !invitation.AuthCookie(&authCookie)) {
		// Sent from here because a cancelled transfer ends without a code for the conversation.
		SendCancel(cookie, "FAIL");
		transfer->Cancel("The sender's answer did not say where to connect.");
		return;
	}
	// The result may be ignored: when the field is missing or malformed, fallback stays empty,
	// which SetSender allows.
	invitation.Address("IP-Address-Internal", &fallback);
	transfer->SetSender(address, port, authCookie, fallback);
}


// Prepares the listening side and only then tells the receiver where to connect, because the port
// is known only after Listen. Any failure up to Start takes the one exit below, with a FAIL to the
// other side and a failure event for the user.
void
TransferManager::StartSending(uint32 cookie, const BString& account)
{
	BString path;
	int64 size;
	bigtime_t waitLimit;
	{
		std::lock_guard<std::mutex> guard(transfersLock);
		Record& record = records[cookie];
		path = record.path;
		size = record.size;
		waitLimit = timeout;
	}
	uint32 authCookie = 0;
	// Draws again in the unlikely case of 0, which stands for "no cookie" in the check before
	// Listen.
	while (authCookie == 0) {
		if (get_random_bytes(&authCookie, sizeof(authCookie)) != B_OK)
			break;
		authCookie &= 0x7fffffff;
	}
	BString address = localAddress ? localAddress() : BString();
	BString parsed;
	FileTransfer* transfer = FileTransfer::Outgoing(cookie, path, size, account, authCookie, target,
	        [this](uint32 ended, const char* code) { TransferEnded(ended, code); });
	transfer->SetTimeout(waitLimit);
	uint16 port = 0;
	// Starts as an error so that skipping Listen counts as a failure. That happens without a
	// usable local address: an unset localAddress function gives an empty string, which
	// ParseAddress refuses.
	status_t status = B_ERROR;
	if (authCookie != 0 && Invitation::ParseAddress(address, &parsed))
		status = transfer->Listen(parsed, &port);
	if (status == B_OK)
		status = transfer->Start();
	if (status != B_OK) {
		// The transfer is not in the records yet, so nobody else can delete it.
		delete transfer;
		{
			std::lock_guard<std::mutex> guard(transfersLock);
			records[cookie].state = kEnded;
		}
		SendCancel(cookie, "FAIL");
		PostFailed(cookie, true, "The file could not be offered for a connection.");
		return;
	}
	{
		std::lock_guard<std::mutex> guard(transfersLock);
		Record& record = records[cookie];
		record.transfer = transfer;
		// Cancelled while the listening socket was made.
		if (record.state == kEnded)
			transfer->Cancel("Cancelled.");
	}
	Invitation answer = Answer("ACCEPT", cookie);
	answer.Set("IP-Address", parsed);
	answer.Set("Port", static_cast<int64>(port));
	answer.Set("AuthCookie", static_cast<int64>(authCookie));
	answer.Set("Launch-Application", "FALSE");
	answer.Set("Request-Data", "IP-Address:");
	send(answer.Flatten());

	PostAccepted(cookie, true, account);
}


// Ends a transfer at the other side's wish. The record is marked ended before the transfer is
// cancelled, so no CANCEL goes back in answer to this one.
void
TransferManager::HandleCancel(const BString& account, const Invitation& invitation, uint32 cookie)
{
	FileTransfer* transfer;
	bool outgoing;
	bool declined;
	{
		std::lock_guard<std::mutex> guard(transfersLock);
		auto found = records.find(cookie);
		if (found == records.end() || found->second.state == kEnded)
			return;
		Record& record = found->second;
		// Before anyone accepted an outgoing offer, any participant may decline
		// it; afterwards only the one it went to.
		bool fromPeer = record.account.ICompare(account) == 0;
		if (!fromPeer && !(record.outgoing && record.state == kOffered))
			return;
		// Must be worked out before the state changes on the next line. It becomes a refusal for
		// the user only together with the code REJECT; a TIMEOUT on an open offer is a plain
		// failure.
		declined = record.outgoing && record.state == kOffered;
		record.state = kEnded;
		transfer = record.transfer;
		outgoing = record.outgoing;
	}
	BString code = invitation.Value("Cancel-Code");
	BString reason = CancelText(account, code);
	declined = declined && code == "REJECT";
	if (transfer != NULL)
		transfer->Cancel(reason);
	else
		PostFailed(cookie, outgoing, reason, declined);
	Reap();
}


// Runs on the transfer's own thread, so it only marks the record. Deleting the transfer here would
// make the thread wait for itself; Reap does that later from another call.
void
TransferManager::TransferEnded(uint32 cookie, const char* cancelCode)
{
	bool tell;
	{
		std::lock_guard<std::mutex> guard(transfersLock);
		auto found = records.find(cookie);
		// A record ended earlier means that the cancel was already sent, or came from the other
		// side, so the code is dropped.
		tell = found != records.end() && found->second.state != kEnded && cancelCode != NULL;
		if (found != records.end())
			found->second.state = kEnded;
	}
	if (tell)
		SendCancel(cookie, cancelCode);
}


// Deletes the transfers whose threads have finished and drops ended records. A record marked ended
// whose thread still runs is kept, because its transfer must still be joined; a later call removes
// it. Callers must not hold transfersLock.
void
TransferManager::Reap()
{
	std::vector<FileTransfer*> finished;
	{
		std::lock_guard<std::mutex> guard(transfersLock);
		for (auto entry = records.begin(); entry != records.end();) {
			Record& record = entry->second;
			if (record.transfer != NULL && record.transfer->HasEnded()) {
				finished.push_back(record.transfer);
				record.transfer = NULL;
				record.state = kEnded;
			}
			if (record.state == kEnded && record.transfer == NULL)
				entry = records.erase(entry);
			else
				++entry;
		}
	}
	// Joined outside the lock, which the thread's last call to TransferEnded may still need.
	for (FileTransfer* transfer : finished)
		delete transfer;
}


int32
TransferManager::CountActive()
{
	Reap();
	std::lock_guard<std::mutex> guard(transfersLock);
	return static_cast<int32>(records.size());
}


// Called with transfersLock released throughout, so a send function that calls back into the
// manager does not block on it.
void
TransferManager::SendCancel(uint32 cookie, const char* code)
{
	Invitation answer = Answer("CANCEL", cookie);
	answer.Set("Cancel-Code", code);
	send(answer.Flatten());
}


void
TransferManager::PostAccepted(uint32 cookie, bool outgoing, const BString& account)
{
	BMessage event(kTransferAccepted);
	event.AddInt32("cookie", static_cast<int32>(cookie));
	event.AddBool("outgoing", outgoing);
	event.AddString("account", account);
	target.SendMessage(&event);
}


// For ends where no transfer thread is there to post the event itself.
void
TransferManager::PostFailed(uint32 cookie, bool outgoing, const BString& reason, bool declined)
{
	BMessage event(kTransferFailed);
	event.AddInt32("cookie", static_cast<int32>(cookie));
	event.AddBool("outgoing", outgoing);
	event.AddString("reason", reason);
	event.AddBool("declined", declined);
	target.SendMessage(&event);
}


// Call with transfersLock held, as it searches the records. Returns 0 when random numbers fail or
// 16 draws give no free cookie.
uint32
TransferManager::NewCookie()
{
	for (int attempt = 0; attempt < 16; attempt++) {
		uint32 cookie = 0;
		if (get_random_bytes(&cookie, sizeof(cookie)) != B_OK)
			return 0;
		// Keeps our own cookies to 31 bits, so they stay positive in the int32 field of the
		// events.
		cookie &= 0x7fffffff;
		if (cookie != 0 && records.find(cookie) == records.end())
			return cookie;
	}
	return 0;
}


// Words the other side's Cancel-Code for the user. A missing or unlisted code, OUTBANDCANCEL
// included, reads as a plain cancel; the timeout text replaces the account name, as neither side
// chose to stop.
BString
TransferManager::CancelText(const BString& account, const BString& code)
{
	BString text(account);
	if (code == "REJECT")
		text << " declined the file.";
	else if (code == "REJECT_NOT_INSTALLED")
		text << "'s program cannot receive files.";
	else if (code == "TIMEOUT" || code == "FTTIMEOUT")
		text = "The transfer timed out.";
	else if (code == "FAIL")
		text << "'s program could not transfer the file.";
	else
		text << " cancelled the transfer.";
	return text;
}

/*
 * Carries one file over a direct MSNFTP connection, as sender or receiver, on a thread of its own.
 * Outgoing needs Listen, and Incoming needs SetSender sooner or later; Start then runs one side's
 * handshake and its block loop, and Run hands the resulting code to the end function. Progress and
 * failure texts go out through the progress object. Cancel may come from another thread at any
 * point: stateLock guards the connection pointer, the stage, the reason and the sender's details,
 * while sendLock keeps what two threads write from mixing on the wire.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include <NetAddress.h>
#include <Path.h>

#include "FileTransfer.h"
#include "Invitation.h"

namespace {

// The order of the values matters: Cancel compares with >=, so a later stage must have the larger
// number.
enum {
	kStageNone = 0,
	kStageConnected = 1, // the receiver may say "CCL"
	kStageBlocks = 2, // the sender may send a cancel block
};

const int32 kMaxLineLength = 1024;
// A chunk goes out under one hold of sendLock, and cancellation and the receiver's answers are
// looked at only between chunks. A larger value therefore makes a cancel wait longer.
const int32 kBlocksPerChunk = 128;
const size_t kWriteChunk = 256 * 1024;
const bigtime_t kConnectTimeout = 30000000LL;


// Word index (from 1) of a line cut at blanks; "" past the end.
BString
Word(const BString& line, int index)
{
	// Blanks in a row count as one cut. For "USR  ann 42" and index 3, the passes end at 3, 8 and
	// 11, and the last one yields "42".
	int32 start = 0;
	for (int i = 1;; i++) {
		while (start < line.Length() && line[start] == ' ')
			start++;
		int32 end = start;
		while (end < line.Length() && line[end] != ' ')
			end++;
		if (start >= line.Length())
			return "";
		if (i == index) {
			BString word;
			return line.CopyInto(word, start, end - start);
		}
		start = end;
	}
}


// Accepts a "VER" line that names MSNFTP anywhere from its second to its eleventh word, so "VER
// OTHER MSNFTP" passes. The first empty word means the line has ended.
bool
IsVersionLine(const BString& line)
{
	if (Word(line, 1) != "VER")
		return false;
	for (int index = 2; index < 12; index++) {
		BString word = Word(line, index);
		if (word.IsEmpty())
			return false;
		if (word == "MSNFTP")
			return true;
	}
	return false;
}


// The words end up inside brackets in the failure texts, so they are short and have no full stop.
// A status without its own case becomes plain "error".
BString
StatusText(status_t status)
{
	switch (status) {
	case B_DEVICE_FULL:
		return "the disk is full";
	case B_PERMISSION_DENIED:
		return "permission denied";
	case B_READ_ONLY_DEVICE:
		return "the disk is read-only";
	case B_ENTRY_NOT_FOUND:
		return "the folder does not exist";
	case B_NAME_TOO_LONG:
		return "the name is too long";
	default:
		return "error";
	}
}

} // namespace


const char* const FileTransfer::kByeOk = "16777989";


// The semaphore starts at 0, so a receiving thread blocks on it until SetSender or Cancel releases
// it. No thread exists before Start, which the -1 tells the destructor.
FileTransfer::FileTransfer(
        uint32 cookie, bool outgoing, int64 size, BMessenger target, EndFunction ended)
    : cookie(cookie)
    , outgoing(outgoing)
    , size(size)
    , progress(cookie, outgoing, size, target)
    , ended(ended)
    , timeout(kDefaultTimeout)
    , authCookie(0)
    , listener(NULL)
    , senderKnown(create_sem(0, "transfer sender known"))
    , senderPort(0)
    , senderCookie(0)
    , connection(NULL)
    , stage(kStageNone)
    , cancelled(false)
    , finished(false)
    , thread(-1)
    , bufferStart(0)
    , bufferEnd(0)
    , lastReadTimedOut(false)
{
}


FileTransfer*
FileTransfer::Outgoing(uint32 cookie, const BString& path, int64 size, const BString& peer,
        uint32 authCookie, BMessenger target, EndFunction ended)
{
	FileTransfer* transfer = new FileTransfer(cookie, true, size, target, ended);
	transfer->path = path;
	transfer->peer = peer;
	transfer->authCookie = authCookie;
	return transfer;
}


FileTransfer*
FileTransfer::Incoming(uint32 cookie, const BString& folder, const BString& offeredName, int64 size,
        const BString& ownAccount, BMessenger target, EndFunction ended)
{
	FileTransfer* transfer = new FileTransfer(cookie, false, size, target, ended);
	transfer->folder = folder;
	transfer->offeredName = offeredName;
	transfer->ownAccount = ownAccount;
	return transfer;
}


// The order is fixed: Cancel wakes the thread from its waits, the thread is waited for, and only
// then are the endpoints and the semaphore it uses freed. After a finished transfer Cancel returns
// at once.
FileTransfer::~FileTransfer()
{
	Cancel("Cancelled.");
	if (thread >= 0)
		wait_for_thread(thread, NULL);
	delete listener;
	delete connection;
	delete_sem(senderKnown);
}


void
FileTransfer::SetTimeout(bigtime_t newTimeout)
{
	timeout = newTimeout;
}


// Must have succeeded before Start on the sending side, since RunSender uses the listener without
// a check. The file is opened first, so one that cannot be read fails before a port is taken.
// Binding to port 0 lets the system choose a free one, which is read back into port for the
// invitation's answer.
status_t
FileTransfer::Listen(const BString& address, uint16* port)
{
	status_t status = source.SetTo(path.String(), B_READ_ONLY);
	if (status != B_OK)
		return status;
	listener = new BNetEndpoint();
	status = listener->Bind(BNetAddress(address.String(), 0));
	if (status == B_OK)
		status = listener->Listen(1);
	if (status != B_OK)
		return status;
	*port = listener->LocalAddr().Port();
	return B_OK;
}


// The first call with a port other than 0 wins; later ones change nothing. Port 0 stands for "not
// known", and RunReceiver fails the transfer when it wakes and still finds it.
void
FileTransfer::SetSender(
        const BString& address, uint16 port, uint32 newAuthCookie, const BString& fallback)
{
	{
		std::lock_guard<std::mutex> guard(stateLock);
		if (senderPort != 0)
			return;
		senderAddress = address;
		senderFallback = fallback;
		senderPort = port;
		senderCookie = newAuthCookie;
	}
	// Released after the details are stored, because the woken thread reads them straight away.
	release_sem(senderKnown);
}


status_t
FileTransfer::Start()
{
	thread = spawn_thread(ThreadEntry, "file transfer", B_NORMAL_PRIORITY, this);
	if (thread < 0)
		return thread;
	return resume_thread(thread);
}


// Takes effect once, and not after the end. It only marks, wakes and closes; the transfer's own
// thread notices the mark, reports the reason and ends. The endpoints stay allocated until the
// destructor, as that thread may still be using them.
void
FileTransfer::Cancel(const BString& reason)
{
	BNetEndpoint* current;
	int32 currentStage;
	{
		// The mark is set and the connection read under the same lock Publish takes. Either the
		// connection is seen here and closed below, or Publish sees the mark and closes it.
		std::lock_guard<std::mutex> guard(stateLock);
		if (cancelled || finished)
			return;
		cancelReason = reason;
		cancelled = true;
		current = connection;
		currentStage = stage;
	}
	// Wakes a receiver still waiting for SetSender; closing the listener does the same for a
	// sender waiting in Accept.
	release_sem(senderKnown);
	if (listener != NULL)
		listener->Close();
	if (current == NULL)
		return;
	// The other side hears it on the direct connection. While a chunk of
	// blocks goes out, the sending thread adds the cancel block itself after
	// it (unless the connection must close at once).
	std::unique_lock<std::mutex> sending(sendLock, std::try_to_lock);
	if (sending.owns_lock()) {
		if (!outgoing && currentStage >= kStageConnected)
			current->Send("CCL\r\n", 5);
		else if (outgoing && currentStage >= kStageBlocks)
			current->Send("\x01\x00\x00", 3);
	}
	// Without the lock a chunk is going out, perhaps to a receiver that
	// stopped reading: the closed connection tells it instead.
	current->Close();
}


// Turns true only after the end function has returned, as Run sets the mark last.
bool
FileTransfer::HasEnded() const
{
	return finished;
}


uint32
FileTransfer::Cookie() const
{
	return cookie;
}


bool
FileTransfer::IsOutgoing() const
{
	return outgoing;
}


status_t
FileTransfer::ThreadEntry(void* data)
{
	static_cast<FileTransfer*>(data)->Run();
	return B_OK;
}


void
FileTransfer::Run()
{
	const char* code = outgoing ? RunSender() : RunReceiver();
	{
		std::lock_guard<std::mutex> guard(stateLock);
		if (connection != NULL)
			connection->Close();
	}
	if (listener != NULL)
		listener->Close();
	// Runs on the transfer's thread, for which the destructor waits, so the end function must not
	// delete the transfer itself. A NULL code does not mean success: cancellations and some
	// failures give it too.
	if (ended)
		ended(cookie, code);
	finished = true;
}


const char*
FileTransfer::RunSender()
{
	BNetEndpoint* accepted = NULL;
	if (!cancelled) {
		listener->SetTimeout(timeout);
		// The timeout is in microseconds and Accept takes milliseconds: 30000000 becomes 30000.
		accepted = listener->Accept(static_cast<int32>(timeout / 1000));
	}
	// One connection is all a transfer takes, so nobody else can connect from here on.
	listener->Close();
	if (accepted == NULL) {
		if (cancelled)
			return Fail(CancelReason(), NULL);
		return Fail(BString(peer) << " did not connect in time.", "FTTIMEOUT");
	}
	Publish(accepted);
	// Checked again, since a Cancel may have come between Accept and Publish.
	if (cancelled)
		return Fail(CancelReason(), NULL);

	BString line;
	if (!ReadLine(&line))
		return LostConnection();
	if (!IsVersionLine(line))
		return Fail("The other side does not speak MSNFTP.", "FAIL");
	if (!SendText("VER MSNFTP\r\n") || !ReadLine(&line))
		return LostConnection();
	// The expected line is "USR account cookie". The account is compared without regard to case,
	// and cookieOk is tested as well, so that a cookie that did not parse cannot match an
	// authCookie of 0.
	uint32 cookieValue = 0;
	bool cookieOk = Invitation::ParseCookie(Word(line, 3), &cookieValue);
	if (Word(line, 1) != "USR" || Word(line, 2).ICompare(peer) != 0 || !cookieOk
	        || cookieValue != authCookie) {
		return Fail("A connection that did not log in with the right account and cookie "
		            "was refused.",
		        "FAIL");
	}
	BString fil("FIL ");
	fil << static_cast<long long>(size) << "\r\n";
	if (!SendText(fil.String()) || !ReadLine(&line))
		return LostConnection();
	if (Word(line, 1) == "CCL")
		return Fail(BString(peer) << " cancelled the transfer.", NULL);
	if (Word(line, 1) != "TFR")
		return Fail("The other side does not speak MSNFTP.", "FAIL");
	return SendBlocks();
}


// Reads the file in chunks, cuts each into framed blocks and sends the chunk with one write. An
// empty file skips the loop and goes straight to waiting for the receiver's last line.
const char*
FileTransfer::SendBlocks()
{
	{
		std::lock_guard<std::mutex> guard(stateLock);
		stage = kStageBlocks;
	}
	progress.Begin();
	std::vector<char> dataBuffer(kBlocksPerChunk * kMaxBlock);
	std::vector<char> framedBuffer(kBlocksPerChunk * (kMaxBlock + 3));
	char* data = dataBuffer.data();
	char* framed = framedBuffer.data();
	int64 sent = 0;
	while (sent < size) {
		if (cancelled) {
			// CancelReason takes stateLock while sendLock is held here. Code that holds stateLock
			// must therefore never ask for sendLock, or the two threads could block each other.
			std::lock_guard<std::mutex> guard(sendLock);
			SendRaw("\x01\x00\x00", 3);
			return Fail(CancelReason(), NULL);
		}
		int64 wanted = std::min<int64>(size - sent, static_cast<int64>(dataBuffer.size()));
		ssize_t got = source.Read(data, static_cast<size_t>(wanted));
		if (got <= 0) {
			std::lock_guard<std::mutex> guard(sendLock);
			SendRaw("\x01\x00\x00", 3);
			return Fail("The file could not be read to its end (was it changed?).", NULL);
		}
		int32 length = 0;
		// Each block has a three-byte header: 0 for data, then the length with its low byte first.
		// A block of 1000 bytes (0x3E8) starts with 00 E8 03 and takes 1003 bytes in framed.
		for (int32 offset = 0; offset < got; offset += kMaxBlock) {
			int32 block = std::min<int32>(kMaxBlock, static_cast<int32>(got) - offset);
			framed[length++] = 0;
			framed[length++] = static_cast<char>(block & 0xff);
			framed[length++] = static_cast<char>(block >> 8);
			memcpy(framed + length, data + offset, block);
			length += block;
		}
		bool written;
		{
			std::lock_guard<std::mutex> guard(sendLock);
			written = SendRaw(framed, length);
		}
		if (!written)
			return LostConnection();
		sent += got;
		progress.Update(sent);
		// The receiver may cancel (CCL) or give up (BYE with a failure) mid-file.
		if (connection->IsDataPending(0))
			break;
	}

	BString line;
	if (!ReadLine(&line))
		return LostConnection();
	if (Word(line, 1) == "CCL")
		return Fail(BString(peer) << " cancelled the transfer.", NULL);
	if (Word(line, 1) != "BYE")
		return Fail("The other side does not speak MSNFTP.", "FAIL");
	// The loop may have stopped early because the receiver spoke, so even a BYE with the success
	// number counts only when the whole file went out.
	if (Word(line, 2) != kByeOk || sent < size)
		return Fail(BString(peer) << " could not receive the file.", NULL);
	progress.Completed(BPath(path.String()).Leaf(), path);
	return NULL;
}


// Waits for the sender's address, creates the file, connects and logs in. The file comes before
// the connection, so a folder that cannot be written to fails without troubling the sender.
const char*
FileTransfer::RunReceiver()
{
	status_t waited = acquire_sem_etc(senderKnown, 1, B_RELATIVE_TIMEOUT, timeout);
	if (cancelled)
		return Fail(CancelReason(), NULL);
	BString address;
	BString fallback;
	uint16 port;
	uint32 expectedCookie;
	{
		std::lock_guard<std::mutex> guard(stateLock);
		address = senderAddress;
		fallback = senderFallback;
		port = senderPort;
		expectedCookie = senderCookie;
	}
	if (waited != B_OK || port == 0)
		return Fail("The sender did not say where to connect in time.", "FTTIMEOUT");

	status_t status = incoming.Open(folder.String(), offeredName);
	if (status != B_OK) {
		return Fail(BString("The file could not be created in ")
		                << folder << " (" << StatusText(status) << ").",
		        "FAIL");
	}

	BNetEndpoint* endpoint = new BNetEndpoint();
	endpoint->SetTimeout(std::min(timeout, kConnectTimeout));
	// Published before Connect, so that Cancel can close the endpoint while the connection is
	// still being made.
	Publish(endpoint);
	status = cancelled ? B_CANCELED : endpoint->Connect(address.String(), port);
	// The fallback is tried only when it differs from the first address, and has the same time
	// limit again.
	if (status != B_OK && !cancelled && !fallback.IsEmpty() && fallback != address)
		status = endpoint->Connect(fallback.String(), port);
	if (cancelled)
		return Fail(CancelReason(), NULL);
	if (status != B_OK) {
		return Fail(BString("The sender could not be reached at ")
		                << address << " port " << static_cast<int32>(port) << ".",
		        "FAIL");
	}
	endpoint->SetTimeout(timeout);
	{
		std::lock_guard<std::mutex> guard(stateLock);
		stage = kStageConnected;
	}

	BString line;
	if (!SendText("VER MSNFTP\r\n") || !ReadLine(&line))
		return LostConnection();
	if (!IsVersionLine(line))
		return Fail("The sender does not speak MSNFTP.", "FAIL");
	BString usr("USR ");
	usr << ownAccount << " " << static_cast<unsigned long>(expectedCookie) << "\r\n";
	if (!SendText(usr.String()) || !ReadLine(&line))
		return LostConnection();
	uint64 announced = 0;
	if (Word(line, 1) != "FIL"
	        || !Invitation::ParseNumber(Word(line, 2), (1ULL << 53) - 1, &announced)) {
		return Fail("The sender does not speak MSNFTP.", "FAIL");
	}
	// The size must be exactly the one offered: the block loop and the progress both count towards
	// it.
	if (static_cast<int64>(announced) != size) {
		std::lock_guard<std::mutex> guard(sendLock);
		SendRaw("CCL\r\n", 5);
		return Fail(BString("The sender announced ")
		                << static_cast<long long>(announced) << " bytes instead of the "
		                << static_cast<long long>(size) << " offered.",
		        "FAIL");
	}
	if (!SendText("TFR\r\n"))
		return LostConnection();
	return ReceiveBlocks();
}


const char*
FileTransfer::ReceiveBlocks()
{
	progress.Begin();
	int64 received = 0;
	// Blocks are gathered and written to the disk in large pieces.
	std::vector<char> pending(kWriteChunk);
	size_t filled = 0;
	while (received < size) {
		unsigned char header[3];
		if (!ReadBytes(header, 3))
			return LostConnection();
		if (header[0] == 1)
			return Fail("The sender cancelled the transfer.", NULL);
		// The low byte comes first: E8 03 gives 232 + 768 = 1000.
		int32 length = header[1] | (header[2] << 8);
		if (header[0] != 0 || length > kMaxBlock) {
			std::lock_guard<std::mutex> guard(sendLock);
			SendRaw("CCL\r\n", 5);
			return Fail("The sender broke the MSNFTP framing.", "FAIL");
		}
		// Checked before the block's bytes are read, so nothing beyond the offered size reaches
		// the buffer or the disk.
		if (received + length > size) {
			std::lock_guard<std::mutex> guard(sendLock);
			SendRaw("CCL\r\n", 5);
			return Fail("The sender sent more bytes than it announced.", "FAIL");
		}
		// Makes room before the read below. Two length bytes give 65535 at most, so a block fits
		// once the 262144-byte buffer has been emptied.
		if (filled + length > pending.size()) {
			if (const char* code = WritePending(pending.data(), &filled))
				return code;
		}
		if (!ReadBytes(pending.data() + filled, length))
			return LostConnection();
		filled += static_cast<size_t>(length);
		received += length;
		progress.Update(received);
	}
	if (const char* code = WritePending(pending.data(), &filled))
		return code;
	status_t status = incoming.Commit();
	if (status != B_OK) {
		std::lock_guard<std::mutex> guard(sendLock);
		SendRaw("CCL\r\n", 5);
		return Fail(BString("The file could not be saved (") << StatusText(status) << ").", "FAIL");
	}
	// Sent only after Commit, because the sender takes this line as proof that the file arrived.
	// Whether it gets through no longer matters here: the file is already in place.
	BString bye("BYE ");
	bye << kByeOk << "\r\n";
	SendText(bye.String());
	progress.Completed(incoming.Name(), incoming.Path());
	return NULL;
}


// Empties the buffer count whether or not the write worked. Callers take NULL as "written, go on",
// so the failure code here must not be NULL.
const char*
FileTransfer::WritePending(const char* bytes, size_t* filled)
{
	status_t status = incoming.Write(bytes, *filled);
	*filled = 0;
	if (status == B_OK)
		return NULL;
	std::lock_guard<std::mutex> guard(sendLock);
	SendRaw("CCL\r\n", 5);
	return Fail(BString("The file could not be written (") << StatusText(status) << ").", "FAIL");
}


// The common way out of every failure: drops the partly received file, reports the reason and
// passes code through, so that callers can return it directly.
const char*
FileTransfer::Fail(const BString& reason, const char* code)
{
	incoming.Discard();
	progress.Failed(reason);
	return code;
}


BString
FileTransfer::CancelReason()
{
	std::lock_guard<std::mutex> guard(stateLock);
	return cancelReason;
}


// Chooses the reason for a failed read or write. Cancelled comes first, since Cancel closes the
// connection and so causes such failures itself.
const char*
FileTransfer::LostConnection()
{
	if (cancelled)
		return Fail(CancelReason(), NULL);
	if (lastReadTimedOut)
		return Fail("The other side stopped answering.", "FTTIMEOUT");
	return Fail("The connection broke off before the whole file had arrived.", NULL);
}


// Returns the next line without its "\r\n" or "\n". With "TFR\r\n" in the buffer, the newline is
// at 4, the line is its first 3 bytes and bufferStart moves to 5. Bytes after it stay for the next
// ReadLine or ReadBytes.
bool
FileTransfer::ReadLine(BString* line)
{
	line->Truncate(0);
	for (;;) {
		for (int32 i = bufferStart; i < bufferEnd; i++) {
			if (buffer[i] != '\n')
				continue;
			int32 end = i;
			if (end > bufferStart && buffer[end - 1] == '\r')
				end--;
			line->SetTo(buffer + bufferStart, end - bufferStart);
			bufferStart = i + 1;
			return true;
		}
		// An unfinished line of this length is given up. The buffer must be at least this large,
		// or Receive below could be left with no room.
		if (bufferEnd - bufferStart >= kMaxLineLength)
			return false;
		if (bufferStart > 0) {
			memmove(buffer, buffer + bufferStart, bufferEnd - bufferStart);
			bufferEnd -= bufferStart;
			bufferStart = 0;
		}
		int32 got = connection->Receive(buffer + bufferEnd, sizeof(buffer) - bufferEnd);
		if (got <= 0) {
			lastReadTimedOut = got == B_TIMED_OUT;
			return false;
		}
		bufferEnd += got;
	}
}


// Takes what ReadLine left in the buffer before receiving more, so the change from lines to blocks
// loses no bytes. It returns true only when all count bytes are there.
bool
FileTransfer::ReadBytes(void* into, int32 count)
{
	char* bytes = static_cast<char*>(into);
	while (count > 0) {
		if (bufferStart == bufferEnd) {
			bufferStart = bufferEnd = 0;
			int32 got = connection->Receive(buffer, sizeof(buffer));
			if (got <= 0) {
				lastReadTimedOut = got == B_TIMED_OUT;
				return false;
			}
			bufferEnd = got;
		}
		int32 take = std::min(count, bufferEnd - bufferStart);
		memcpy(bytes, buffer + bufferStart, take);
		bufferStart += take;
		bytes += take;
		count -= take;
	}
	return true;
}


bool
FileTransfer::SendText(const char* text)
{
	std::lock_guard<std::mutex> guard(sendLock);
	return SendRaw(text, static_cast<int32>(strlen(text)));
}


// Called with sendLock held and a connection published. A partial write counts as failure, because
// the other side could not find the next line or block after it.
bool
FileTransfer::SendRaw(const void* bytes, int32 count)
{
	int32 sent = connection->Send(bytes, count);
	if (sent != count) {
		lastReadTimedOut = sent == B_TIMED_OUT;
		return false;
	}
	return true;
}


void
FileTransfer::Publish(BNetEndpoint* endpoint)
{
	std::lock_guard<std::mutex> guard(stateLock);
	connection = endpoint;
	// A Cancel that came before the connection existed closes it now.
	if (cancelled)
		connection->Close();
}

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include <Alert.h>
#include <Autolock.h>
#include <Looper.h>
#include <Message.h>

#include "EventCodes.h"
#include "Md5.h"
#include "MsnSession.h"
#include "ReceiveBuffer.h"
#include "SendingThread.h"
#include "ServerSettings.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";


bool
IsHexDigit(char c)
{
	return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}


int
HexValue(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	return c - 'A' + 10;
}


// Reads a number as atoi does (leading white space, a sign, digits, 0 when
// there are none), but saturates instead of overflowing.
int64
ParseNumber(const BString& text)
{
	int32 i = 0;
	int32 length = text.Length();
	while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
		i++;
	bool negative = false;
	if (i < length && (text[i] == '+' || text[i] == '-'))
		negative = text[i++] == '-';
	int64 value = 0;
	for (; i < length && text[i] >= '0' && text[i] <= '9'; i++) {
		value = value * 10 + (text[i] - '0');
		if (value > INT_MAX) {
			value = static_cast<int64>(INT_MAX) + 1;
			break;
		}
	}
	if (negative)
		return value > INT_MAX ? INT_MIN : -value;
	return value > INT_MAX ? INT_MAX : value;
}


// Where field index (from 1) of string lies, cut as Split cuts it.
bool
FieldBounds(const BString& string, int index, char token, int32* start, int32* end)
{
	int32 length = string.Length();
	if (index < 1 || length == 0)
		return false;
	// Read through the pointer: this runs for every field of every line.
	const char* text = string.String();
	int32 begin = 0;
	for (int field = 1;; field++) {
		int32 stop = begin;
		while (stop < length && text[stop] != token && text[stop] != '\r')
			stop++;
		if (field == index) {
			*start = begin;
			*end = stop;
			return true;
		}
		if (stop >= length)
			return false;
		begin = stop + 1;
	}
}


BString
MaskField(BString text, int index)
{
	int32 start;
	int32 end;
	if (!FieldBounds(text, index, ' ', &start, &end) || end <= start)
		return text;
	BString masked;
	text.CopyInto(masked, 0, start);
	masked.Append('*', end - start);
	// The rest as a BString: a NUL from the server must not cut the line short.
	BString rest;
	text.CopyInto(rest, end, text.Length() - end);
	masked << rest;
	return masked;
}

// Appends count bytes as they are: a NUL from the server is kept, not taken
// as the end of the text.
void
AppendBytes(BString& text, const char* bytes, size_t count)
{
	while (count > 0) {
		const char* nul = static_cast<const char*>(memchr(bytes, '\0', count));
		size_t run = nul != NULL ? static_cast<size_t>(nul - bytes) : count;
		text.Append(bytes, static_cast<int32>(run));
		if (nul == NULL)
			return;
		text.Append('\0', 1);
		bytes += run + 1;
		count -= run + 1;
	}
}

} // namespace


const char* const MsnSession::kNoConnectionText = " No connection can be established";


MsnSession::MsnSession()
    : sync(create_sem(1, "session send lock"))
    , transactionID(0)
    , msn_thread(-1)
    , socket(new BNetEndpoint(B_TCP_STREAM))
    , receiveLock("session receive thread")
    , stopRequested(false)
    , stoppedForGood(false)
    , answerDeadline(0)
    , answerOverdue(false)
    , connectionNumber(0)
    , queueLock("session send queue")
    , queuedBytes(0)
    , lastQueued(0)
    , lastWritten(0)
    , lastDone(create_sem(0, "session last line written"))
    , sender(NULL)
{
	socket->SetSendTimeout(kWriteTimeout);
	socket->SetConnectTimeout(kConnectTimeout);
	// A conversation may be made on the notification session's receive
	// thread (an invitation): the alert does not hold it.
	if (socket->InitCheck() != B_OK)
		TellUser("ok", kNoConnectionText);
}


MsnSession::~MsnSession()
{
	StopReceiveThread();
	StopSendingThread();
	delete sender;
	delete socket;
	delete_sem(sync);
	delete_sem(lastDone);
}


bool
MsnSession::Connect()
{
	const ServerSettings& settings = ServerSettings::Current();
	BString host(settings.DispatchHost());
	return Connect(BNetAddress(host.String(), static_cast<uint16>(settings.DispatchPort())));
}


bool
MsnSession::Connect(const BNetAddress& server)
{
	// A new connection ends the old one; its thread, unless it is the caller
	// (the server hand-over), is joined before anything can read the new one.
	Disconnect();
	JoinEndedThreads(false);
	// A write still running on the old connection (the close has just freed
	// it) ends before the new one exists, so no old command reaches it; and
	// none is written while the new one is being made.
	acquire_sem(sync);
	bool lastDropped = false;
	{
		BAutolock lock(queueLock);
		connectionNumber++;
		transactionID = 0;
		// What was queued for the old connection would reach the wrong one.
		for (const QueuedLine& line : queued) {
			if (line.last) {
				lastWritten = std::max(lastWritten, line.serial);
				lastDropped = true;
			}
		}
		queued.clear();
		queuedBytes = 0;
	}
	if (lastDropped)
		release_sem(lastDone);
	status_t status = socket->Connect(server);
	release_sem(sync);
	return status == B_OK;
}


void
MsnSession::Disconnect()
{
	BAutolock lock(receiveLock);
	stopRequested = true;
	socket->Close();
}


void
MsnSession::Send(BString data, bool newline)
{
	if (newline)
		data << "\r\n";
	if (sender != NULL) {
		Enqueue([&data](int32) { return data; }, -1, false, NULL, nullptr);
		return;
	}
	acquire_sem(sync);
	WriteLocked(data);
	transactionID++;
	release_sem(sync);
	Log(data, true);
}


int32
MsnSession::SendCommand(BString command, BString arguments, BString payload)
{
	int32 id = -1;
	WriteCommand(command, arguments, payload, &id);
	return id;
}


BString
MsnSession::CommandLine(
        const BString& command, int32 id, const BString& arguments, const BString& payload)
{
	BString data(command);
	data << " " << id;
	if (!arguments.IsEmpty())
		data << " " << arguments;
	data << "\r\n" << payload;
	return data;
}


status_t
MsnSession::WriteCommand(const BString& command, const BString& arguments, const BString& payload,
        int32* idUsed, int64 connection, const std::function<void(int32)>& idTaken)
{
	if (sender != NULL) {
		return Enqueue([&](int32 id) { return CommandLine(command, id, arguments, payload); },
		        connection, false, idUsed, idTaken);
	}
	acquire_sem(sync);
	if (connection >= 0 && connection != connectionNumber) {
		release_sem(sync);
		return B_CANCELED;
	}
	int32 id = transactionID;
	BString data = CommandLine(command, id, arguments, payload);
	if (idTaken)
		idTaken(id);
	status_t status = WriteLogged(data);
	transactionID++;
	release_sem(sync);
	if (idUsed != NULL)
		*idUsed = id;
	return status;
}


status_t
MsnSession::WriteLogged(const BString& data)
{
	// Logged before it is written: the server's answer, read on another
	// thread, must not reach the log ahead of the command it answers.
	Log(data, true);
	return WriteLocked(data);
}


status_t
MsnSession::WriteLocked(const BString& data)
{
	int32 written = socket->Send(data.String(), data.Length());
	if (written == data.Length())
		return B_OK;
	// A connection that is gone already ends its receive thread by itself.
	if (written != B_TIMED_OUT && written < 0)
		return written;
	// The server stopped reading, and half a command may have gone out:
	// nothing after it would be read right, so the connection ends here.
	CloseAsLost();
	return B_TIMED_OUT;
}


// The receive thread meets the closed socket and reports the connection
// lost, unless the session was ending it anyway.
void
MsnSession::CloseAsLost()
{
	BAutolock lock(receiveLock);
	socket->Close();
}


void
MsnSession::SendLast(BString data)
{
	if (sender == NULL) {
		SendLastIf(-1, data);
		return;
	}
	bigtime_t deadline = system_time() + kFlushTimeout;
	if (Enqueue([&data](int32) { return data; }, -1, true, NULL, nullptr) == B_OK) {
		int64 serial;
		{
			BAutolock lock(queueLock);
			serial = lastQueued;
		}
		for (;;) {
			{
				BAutolock lock(queueLock);
				if (lastWritten >= serial)
					return;
			}
			if (acquire_sem_etc(lastDone, 1, B_ABSOLUTE_TIMEOUT, deadline) != B_OK)
				break;
		}
	}
	// The server has not taken what was queued in time: the close frees the
	// sending thread, and what is left goes nowhere.
	Disconnect();
}


void
MsnSession::StartSendingThread()
{
	if (sender != NULL)
		return;
	sender = new SendingThread(
	        "NS_sender", [this] { return WriteQueued(); }, [] {});
	sender->Start();
}


void
MsnSession::StopSendingThread()
{
	if (sender == NULL)
		return;
	{
		BAutolock lock(queueLock);
		queued.clear();
		queuedBytes = 0;
	}
	Disconnect();
	sender->Stop(0);
	sender->Join();
}


status_t
MsnSession::Enqueue(const std::function<BString(int32 id)>& format, int64 connection, bool last,
        int32* idUsed, const std::function<void(int32)>& idTaken)
{
	status_t status = B_CANCELED;
	{
		BAutolock lock(queueLock);
		if (!sender->Stopping() && (connection < 0 || connection == connectionNumber)) {
			int32 id = transactionID;
			BString data = format(id);
			status = B_WOULD_BLOCK;
			if (last || queuedBytes + data.Length() <= kMaxQueuedBytes) {
				status = B_OK;
				transactionID++;
				if (idTaken)
					idTaken(id);
				if (idUsed != NULL)
					*idUsed = id;
				queuedBytes += data.Length();
				queued.push_back({ data, connectionNumber, last, last ? ++lastQueued : 0 });
			}
		}
	}
	if (status == B_WOULD_BLOCK)
		CloseAsLost();
	else if (status == B_OK)
		sender->Wake();
	return status;
}


bigtime_t
MsnSession::WriteQueued()
{
	while (!sender->Stopping() && WriteNextQueued()) { }
	return B_INFINITE_TIMEOUT;
}


bool
MsnSession::WriteNextQueued()
{
	QueuedLine line;
	{
		BAutolock lock(queueLock);
		if (queued.empty())
			return false;
		line = std::move(queued.front());
		queued.pop_front();
		queuedBytes -= line.data.Length();
	}
	if (line.last) {
		SendLastIf(line.connection, line.data);
		{
			BAutolock lock(queueLock);
			lastWritten = std::max(lastWritten, line.serial);
		}
		release_sem(lastDone);
		return true;
	}
	acquire_sem(sync);
	if (line.connection == connectionNumber)
		WriteLogged(line.data);
	release_sem(sync);
	return true;
}


void
MsnSession::SendLastOn(uint32 connection, BString data)
{
	SendLastIf(connection, data);
}


void
MsnSession::SendLastIf(int64 connection, BString data)
{
	// A writer stuck on a server that stopped reading holds the lock; the
	// close below frees it, and this command is not sent.
	if (acquire_sem_etc(sync, 1, B_RELATIVE_TIMEOUT, kLastWriteTimeout) != B_OK) {
		Disconnect();
		return;
	}
	if (connection >= 0 && connection != connectionNumber) {
		release_sem(sync);
		return;
	}
	StopReading();
	data << "\r\n";
	socket->SendWithin(data.String(), data.Length(), kLastWriteTimeout);
	transactionID++;
	release_sem(sync);
	Log(data, true);
	Disconnect();
}


void
MsnSession::StopReading()
{
	BAutolock lock(receiveLock);
	stopRequested = true;
}


uint32
MsnSession::ConnectionNumber() const
{
	return connectionNumber;
}


void
MsnSession::SetWriteTimeout(bigtime_t timeout)
{
	socket->SetSendTimeout(timeout);
}


void
MsnSession::HandleMessage(BString message)
{
}


BNetEndpoint*
MsnSession::GetSocket()
{
	return socket;
}


int32
MsnSession::Receive(void* data)
{
	static_cast<MsnSession*>(data)->ReceiveLoop();
	return B_OK;
}


thread_id
MsnSession::StartReceiveThread()
{
	JoinEndedThreads(false);
	BAutolock lock(receiveLock);
	// The session is being destroyed: a thread started now would outlive it.
	if (stoppedForGood)
		return B_NOT_ALLOWED;
	if (msn_thread >= 0)
		retiredThreads.push_back(msn_thread);
	stopRequested = false;
	msn_thread = spawn_thread(Receive, "NS_thread", B_NORMAL_PRIORITY, this);
	if (msn_thread < 0) {
		thread_id error = msn_thread;
		msn_thread = -1;
		return error;
	}
	resume_thread(msn_thread);
	return msn_thread;
}


void
MsnSession::StopReceiveThread()
{
	{
		BAutolock lock(receiveLock);
		stoppedForGood = true;
	}
	Disconnect();
	JoinEndedThreads(true);
}


void
MsnSession::ConnectionLost()
{
	BMessage lost(kConnectionLost);
	lost.AddPointer("session", this);
	NotifyObservers(&lost);
}


// Joins every retired receive thread but the caller's (and the current one
// too when includeCurrent, or when it has been told to stop).
void
MsnSession::JoinEndedThreads(bool includeCurrent)
{
	thread_id self = find_thread(NULL);
	std::vector<thread_id> joinable;
	{
		BAutolock lock(receiveLock);
		if (msn_thread >= 0 && msn_thread != self && (includeCurrent || stopRequested)) {
			retiredThreads.push_back(msn_thread);
			msn_thread = -1;
		}
		std::vector<thread_id> kept;
		for (thread_id thread : retiredThreads)
			(thread == self ? kept : joinable).push_back(thread);
		retiredThreads.swap(kept);
	}
	for (thread_id thread : joinable) {
		status_t result;
		wait_for_thread(thread, &result);
	}
}


void
MsnSession::ReceiveLoop()
{
	// What this connection sent and no handler has seen yet. It belongs to
	// this thread, and every connection is read by a thread of its own, so
	// nothing read ahead on one connection reaches the handlers of the next.
	ReceiveBuffer buffer;
	// The events of the frames of one read wake each looper once, when the
	// loop goes back to the socket.
	BPrivate::PostBatch batch;
	while (KeepReading()) {
		// A line: everything up to and including the next line feed, found in
		// the first kMaxFrameLength bytes.
		size_t scanned = 0;
		size_t lineLength = 0;
		while (lineLength == 0) {
			size_t window = std::min(buffer.Size(), static_cast<size_t>(kMaxFrameLength));
			const char* feed = static_cast<const char*>(
			        memchr(buffer.Data() + scanned, '\n', window - scanned));
			if (feed != NULL)
				lineLength = feed - buffer.Data() + 1;
			else if (window >= static_cast<size_t>(kMaxFrameLength) || !Fill(buffer)) {
				EndReceiving();
				return;
			} else
				scanned = window;
		}
		size_t blanks = 0;
		while (blanks < lineLength && buffer.Data()[blanks] == ' ')
			blanks++;
		BString text;
		AppendBytes(text, buffer.Data() + blanks, lineLength - blanks);
		buffer.Consume(lineLength);

		// A payload starts right after its line.
		int32 start;
		int32 end;
		if (FieldBounds(text, 1, ' ', &start, &end) && end == 3
		        && memcmp(text.String(), "MSG", 3) == 0) {
			int64 length = ParseNumber(Split(text, 4, ' '));
			if (length > kMaxFrameLength) {
				EndReceiving();
				return;
			}
			size_t wanted = length > 0 ? static_cast<size_t>(length) : 0;
			while (buffer.Size() < wanted) {
				if (!Fill(buffer)) {
					EndReceiving();
					return;
				}
			}
			AppendBytes(text, buffer.Data(), wanted);
			buffer.Consume(wanted);
		}

		Log(text, false);
		HandleMessage(std::move(text));
	}
}


// Reads more of the stream, waiting no longer than the answer deadline.
bool
MsnSession::Fill(ReceiveBuffer& buffer)
{
	BPrivate::PostBatch::Flush();
	bigtime_t deadline = answerDeadline;
	if (deadline > 0) {
		bigtime_t left = deadline - system_time();
		if (left <= 0 || !socket->IsDataPending(left)) {
			// Not overdue when the socket went away under the wait (a close).
			answerOverdue = system_time() >= deadline;
			return false;
		}
	}
	return buffer.Fill(socket);
}


void
MsnSession::SetAnswerDeadline(bigtime_t timeout)
{
	answerOverdue = false;
	answerDeadline = timeout > 0 ? system_time() + timeout : 0;
}


bool
MsnSession::AnswerOverdue() const
{
	return answerOverdue;
}


void
MsnSession::WatchLog(BLooper* looper)
{
	logWatchers.Subscribe(looper);
}


void
MsnSession::UnwatchLog(BLooper* looper)
{
	logWatchers.Unsubscribe(looper);
}


bool
MsnSession::LogWanted() const
{
	return logWatchers.HasSubscribers();
}


void
MsnSession::Log(const BString& text, bool sent)
{
	// Masking and posting cost more than the handling of most lines.
	if (!LogWanted())
		return;
	BString masked = MaskCredentials(text, sent);
	BMessage log(kLogLine);
	// The line's bytes as they are: a NUL from the server must not cut it short.
	log.AddData("message", B_STRING_TYPE, masked.String(), masked.Length() + 1, false);
	PublishLogLine(&log);
}


void
MsnSession::PublishLogLine(BMessage* line)
{
	logWatchers.NotifyObservers(line);
}


BString
MsnSession::LoggedLine(const BMessage& event)
{
	const void* data = NULL;
	ssize_t size = 0;
	BString line;
	if (event.FindData("message", B_STRING_TYPE, &data, &size) == B_OK && size > 0)
		AppendBytes(line, static_cast<const char*>(data), static_cast<size_t>(size - 1));
	return line;
}


// True while this thread is the session's receive thread and nobody asked it
// to stop.
bool
MsnSession::KeepReading()
{
	BAutolock lock(receiveLock);
	return !stopRequested && msn_thread == find_thread(NULL);
}


// The read failed or the server sent more than a frame may hold. Unless the
// session ended the connection itself, that is a lost connection.
void
MsnSession::EndReceiving()
{
	{
		BAutolock lock(receiveLock);
		if (stopRequested || msn_thread != find_thread(NULL))
			return;
		stopRequested = true;
		socket->Close();
	}
	ConnectionLost();
}


BString
MsnSession::Split(const BString& string, int index, char token)
{
	int32 start;
	int32 end;
	BString field;
	if (FieldBounds(string, index, token, &start, &end))
		string.CopyInto(field, start, end - start);
	return field;
}


BString
MsnSession::Field(const BString& line, int index)
{
	return Split(line, index, ' ');
}


void
MsnSession::Fields(const BString& line, int first, BString* fields, int count)
{
	int32 start;
	int32 end;
	bool found = count > 0 && FieldBounds(line, first, ' ', &start, &end);
	const char* text = line.String();
	int32 length = line.Length();
	for (int i = 0; i < count; i++) {
		if (!found) {
			fields[i] = BString();
			continue;
		}
		line.CopyInto(fields[i], start, end - start);
		// The next field starts behind the blank or CR that ended this one.
		if (end >= length) {
			found = false;
			continue;
		}
		start = end + 1;
		end = start;
		while (end < length && text[end] != ' ' && text[end] != '\r')
			end++;
	}
}


BString
MsnSession::Between(const BString& string, const BString& start, const BString& end)
{
	BString result;
	int32 found = string.FindFirst(start);
	if (found < 0)
		return result;
	int32 from = found + start.Length();
	int32 until = string.FindFirst(end, from);
	if (until < 0)
		return result;
	string.CopyInto(result, from, until - from);
	return result;
}


BNetAddress
MsnSession::IPAddress(BString ip)
{
	BString host = Split(ip, 1, ':');
	// A port beyond 16 bits must not wrap around to another one: port 0
	// refuses the connection.
	int64 number = ParseNumber(Split(ip, 2, ':'));
	uint16 port = number >= 1 && number <= 65535 ? static_cast<uint16>(number) : 0;
	return BNetAddress(host.String(), port);
}


int32
MsnSession::Count(const BString& field)
{
	if (field.IsEmpty() || field.Length() > 6)
		return 0;
	int32 value = 0;
	for (int32 i = 0; i < field.Length(); i++) {
		if (field[i] < '0' || field[i] > '9')
			return 0;
		value = value * 10 + (field[i] - '0');
	}
	return value <= kMaxListLength ? value : 0;
}


void
MsnSession::URLEncode(BString& text)
{
	BString encoded;
	for (int32 i = 0; i < text.Length(); i++) {
		unsigned char c = static_cast<unsigned char>(text[i]);
		if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
		        || c == '@' || c == '_' || c == '-' || c == '~') {
			encoded.Append(static_cast<char>(c), 1);
			continue;
		}
		// Byte by byte, so UTF-8 goes out as its bytes and a NUL as %00.
		encoded.Append('%', 1);
		encoded.Append(kHexDigits[c >> 4], 1);
		encoded.Append(kHexDigits[c & 0x0f], 1);
	}
	text = encoded;
}


BString
MsnSession::AccountForWire(BString account)
{
	for (int32 i = 0; i < account.Length(); i++) {
		if (account[i] == '\r' || account[i] == '\n' || account[i] == '\0') {
			LogRefused("an account holding a line break or a NUL", account);
			return BString();
		}
	}
	account.ReplaceAll(" ", "%20");
	return account;
}


bool
MsnSession::LooksLikeAccount(const BString& account)
{
	if (account.Length() == 0 || account.Length() > kMaxAccountLength)
		return false;
	int32 at = -1;
	for (int32 i = 0; i < account.Length(); i++) {
		unsigned char c = static_cast<unsigned char>(account[i]);
		if (c <= ' ' || c == 0x7f)
			return false;
		if (c == '@') {
			if (at >= 0)
				return false;
			at = i;
		}
	}
	return at > 0 && at < account.Length() - 1;
}


void
MsnSession::TellUser(const char* title, const char* text)
{
	BAlert* alert = new BAlert(title, text, "Ok", NULL, NULL, B_WIDTH_AS_USUAL, B_INFO_ALERT);
	alert->Go(NULL);
}


void
MsnSession::LogRefused(const char* what, const BString& text)
{
	// What the server sent may be long and hold any byte: a short, printable
	// start of it is enough to find the line in the protocol log.
	BString shown;
	for (int32 i = 0; i < text.Length() && shown.Length() < 60; i++) {
		unsigned char c = static_cast<unsigned char>(text[i]);
		if (c < ' ' || c == 0x7f) {
			shown << "\\x";
			shown.Append(kHexDigits[c >> 4], 1);
			shown.Append(kHexDigits[c & 0x0f], 1);
		} else
			shown.Append(static_cast<char>(c), 1);
	}
	if (shown.Length() < text.Length())
		shown << "...";
	fprintf(stderr, "chirpa: ignored %s (%d bytes): %s\n", what, static_cast<int>(text.Length()),
	        shown.String());
}


void
MsnSession::URLDecode(BString& text)
{
	int32 length = text.Length();
	int32 percent = text.FindFirst('%');
	if (percent < 0)
		return;
	// In place, in one pass: every byte moves once, and nothing is allocated.
	char* bytes = text.LockBuffer(0);
	int32 to = percent;
	for (int32 from = percent; from < length;) {
		// A "%" without two hex digits behind it is kept as it is.
		if (bytes[from] == '%' && from + 2 < length && IsHexDigit(bytes[from + 1])
		        && IsHexDigit(bytes[from + 2])) {
			bytes[to++]
			        = static_cast<char>(HexValue(bytes[from + 1]) * 16 + HexValue(bytes[from + 2]));
			from += 3;
		} else
			bytes[to++] = bytes[from++];
	}
	text.UnlockBuffer(to);
}


BString
MsnSession::Decoded(BString text)
{
	URLDecode(text);
	return text;
}


BString
MsnSession::Encoded(BString text)
{
	URLEncode(text);
	return text;
}


BString
MsnSession::Md5Encrypt(BString hash)
{
	MD5 md5;
	md5.update(reinterpret_cast<unsigned char*>(const_cast<char*>(hash.String())),
	        static_cast<unsigned int>(hash.Length()));
	md5.finalize();
	char* digits = md5.getHash();
	BString result(digits);
	delete[] digits;
	return result;
}


BString
MsnSession::MaskCredentials(BString text, bool sent)
{
	BString command = Split(text, 1, ' ');
	if (sent) {
		if (command == "USR") {
			if (Split(text, 3, ' ') != "TWN")
				return MaskField(text, 4);
			if (Split(text, 4, ' ') == "S")
				return MaskField(text, 5);
		} else if (command == "ANS")
			return MaskField(text, 4);
	} else {
		if (command == "XFR" && Split(text, 3, ' ') == "SB")
			return MaskField(text, 6);
		if (command == "RNG")
			return MaskField(text, 5);
	}
	return text;
}

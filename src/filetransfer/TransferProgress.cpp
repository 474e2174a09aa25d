/*
 * Turns the state of one file transfer into messages for the target looper, each built by Event
 * with the transfer's cookie and direction. Begin has to run before the first Update, because it
 * sets the start time behind the rate and the byte count that throttling compares with.
 */
#include <Message.h>

#include "TransferCodes.h"
#include "TransferProgress.h"


TransferProgress::TransferProgress(uint32 cookie, bool outgoing, int64 size, BMessenger target)
    : cookie(cookie)
    , outgoing(outgoing)
    , size(size)
    , target(target)
    , started(0)
    , lastReport(0)
    , lastBytes(-1)
{
}


void
TransferProgress::Begin()
{
	started = system_time();
	lastReport = 0;
	lastBytes = -1;
	Update(0);
}


void
TransferProgress::Update(int64 bytes)
{
	bigtime_t now = system_time();
	bool last = bytes >= size;
	// A repeated count is dropped even when it is the last byte; the -1 set by Begin lets the
	// first report through at once.
	if (bytes == lastBytes || (!last && lastBytes >= 0 && now - lastReport < kInterval))
		return;
	lastReport = now;
	lastBytes = bytes;
	int64 rate = Rate(bytes, now - started);
	BMessage event = Event(kTransferProgress);
	event.AddInt64("bytes", bytes);
	event.AddInt64("size", size);
	event.AddInt64("rate", rate);
	event.AddInt64("remaining", last ? 0 : Remaining(bytes, size, rate));
	target.SendMessage(&event);
}


void
TransferProgress::Accepted(const BString& account) const
{
	BMessage event = Event(kTransferAccepted);
	event.AddString("account", account);
	target.SendMessage(&event);
}


void
TransferProgress::Completed(const BString& name, const BString& path) const
{
	BMessage event = Event(kTransferCompleted);
	event.AddString("name", name);
	event.AddString("path", path);
	event.AddInt64("size", size);
	target.SendMessage(&event);
}


void
TransferProgress::Failed(const BString& reason, bool declined) const
{
	BMessage event = Event(kTransferFailed);
	event.AddString("reason", reason);
	event.AddBool("declined", declined);
	target.SendMessage(&event);
}


int64
TransferProgress::Rate(int64 bytes, bigtime_t elapsed)
{
	if (elapsed <= 0)
		return 0;
	// The product is taken in double because bytes times 1000000 could overflow int64; 500000
	// bytes in 250000 microseconds give 2000000.
	return static_cast<int64>(
	        static_cast<double>(bytes) * 1000000.0 / static_cast<double>(elapsed));
}


int64
TransferProgress::Remaining(int64 bytes, int64 size, int64 rate)
{
	if (rate <= 0 || bytes <= 0)
		return -1;
	// Rounds up: 901 bytes left at 300 a second give 4, not 3.
	return (size - bytes + rate - 1) / rate;
}


BMessage
TransferProgress::Event(uint32 what) const
{
	BMessage event(what);
	event.AddInt32("cookie", static_cast<int32>(cookie));
	event.AddBool("outgoing", outgoing);
	return event;
}

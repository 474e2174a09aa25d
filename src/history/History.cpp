/*
 * Joins the two sides of the stored conversations: writes are handed to a HistoryWriter, while
 * queries run in the caller's thread on a single read-only HistoryDatabase. The queries empty the
 * result vector, take readerLock and go through _Reader, which decides whether there is anything
 * to read and opens the connection on demand.
 */
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include <Entry.h>

#include "History.h"
#include "HistoryWriter.h"


History::History()
    : History(HistoryDatabase::DefaultPath().String())
{
}


History::History(const char* path)
    : path(path)
    , enabled(true)
    , writer(new HistoryWriter(path))
{
}


History::~History()
{
	delete writer;
}


BString
History::NewConversationId()
{
	// C++ makes the initialisation of these statics thread-safe, but drawing a number changes the
	// engine, hence the lock around that step alone.
	static std::mutex randomLock;
	static std::random_device device;
	static std::mt19937_64 random((uint64(device()) << 32) ^ device() ^ uint64(Now()));
	uint64 number;
	{
		std::lock_guard<std::mutex> lock(randomLock);
		number = random();
	}
	// Two 64-bit numbers take at most 16 hex digits each, so with the dash and the ending NUL 34
	// bytes are enough.
	char text[40];
	snprintf(text, sizeof(text), "%llx-%016llx", static_cast<unsigned long long>(Now()),
	        static_cast<unsigned long long>(number));
	return text;
}


int64
History::Now()
{
	return std::chrono::duration_cast<std::chrono::milliseconds>(
	        std::chrono::system_clock::now().time_since_epoch())
	        .count();
}


BString
History::FormatTime(int64 time)
{
	// localtime's result is shared by every thread.
	static std::mutex timeLock;
	std::time_t seconds = std::time_t(time / 1000);
	char text[32] = "";
	std::lock_guard<std::mutex> lock(timeLock);
	// The lock stays held through strftime, which still reads localtime's shared result. A time
	// that cannot be converted leaves text empty.
	if (std::tm* local = std::localtime(&seconds))
		std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M", local);
	return text;
}


void
History::SetEnabled(bool value)
{
	enabled = value;
}


bool
History::IsEnabled() const
{
	return enabled;
}


BString
History::Path() const
{
	return path;
}


void
History::Record(const HistoryLine& line, const BMessenger& reporter)
{
	// Only new lines are held back: what the writer already has is not touched, and Clear works
	// even when history is off.
	if (enabled)
		writer->Record(line, reporter);
}


void
History::Clear(const char* ownAccount, const char* contact, const BMessenger& replyTo)
{
	writer->Clear(ownAccount, contact, replyTo);
}


bool
History::Flush(bigtime_t timeout)
{
	return writer->Flush(timeout);
}


status_t
History::Contacts(const char* ownAccount, std::vector<BString>* accounts)
{
	accounts->clear();
	std::lock_guard<std::mutex> lock(readerLock);
	return _Reader() ? reader.Contacts(ownAccount, accounts) : B_OK;
}


status_t
History::Conversations(const char* ownAccount, const char* contact,
        std::vector<HistoryDatabase::Conversation>* conversations)
{
	conversations->clear();
	std::lock_guard<std::mutex> lock(readerLock);
	return _Reader() ? reader.Conversations(ownAccount, contact, conversations) : B_OK;
}


status_t
History::Lines(int64 conversationId, std::vector<HistoryLine>* lines)
{
	lines->clear();
	std::lock_guard<std::mutex> lock(readerLock);
	return _Reader() ? reader.Lines(conversationId, lines) : B_OK;
}


status_t
History::PreviousLines(const char* ownAccount, const char* contact, const char* exceptUid,
        int32 count, std::vector<HistoryLine>* lines)
{
	lines->clear();
	std::lock_guard<std::mutex> lock(readerLock);
	return _Reader() ? reader.PreviousLines(ownAccount, contact, exceptUid, count, lines) : B_OK;
}


status_t
History::Search(const char* ownAccount, const char* words, int32 limit,
        std::vector<HistoryDatabase::Hit>* hits)
{
	hits->clear();
	std::lock_guard<std::mutex> lock(readerLock);
	return _Reader() ? reader.Search(ownAccount, words, limit, hits) : B_OK;
}


bool
History::_Reader()
{
	if (!enabled)
		return false;
	// The schema appears with the first line written; until then there is
	// nothing to read.
	if (reader.IsOpen() && reader.Version() > 0)
		return true;
	// A connection still at version 0 is opened again below. The version is read in Open, so
	// reopening is how a schema written meanwhile gets noticed.
	if (!BEntry(path.String()).IsFile())
		return false;
	return reader.Open(path.String(), HistoryDatabase::kReadOnly) == B_OK;
}

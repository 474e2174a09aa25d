#ifndef CHIRPA_HISTORY_HISTORY_H
#define CHIRPA_HISTORY_HISTORY_H

#include <atomic>
#include <mutex>
#include <vector>

#include <Messenger.h>
#include <String.h>
#include <SupportDefs.h>

#include "HistoryDatabase.h"
#include "HistoryLine.h"

class HistoryWriter;

// The conversation history of the program: lines are recorded through the
// writer thread, and the windows read through one shared connection. Turned
// off, it records nothing and reads nothing. Safe from any thread.
class History {
public:
	// The file at HistoryDatabase::DefaultPath().
	History();
	explicit History(const char* path);
	// Writes what is still queued.
	~History();

	// A new conversation's id, unique across runs.
	static BString NewConversationId();
	// Now, in milliseconds since 1970, UTC.
	static int64 Now();
	// A time as "2026-12-21 14:02", in local time.
	static BString FormatTime(int64 time);

	void SetEnabled(bool enabled);
	bool IsEnabled() const;
	BString Path() const;

	// Queues the line; reporter hears kHistoryFailed if it cannot be stored.
	void Record(const HistoryLine& line, const BMessenger& reporter);
	// See HistoryWriter::Clear and Flush.
	void Clear(const char* ownAccount, const char* contact, const BMessenger& replyTo);
	bool Flush(bigtime_t timeout);

	// See HistoryDatabase; nothing (and B_OK) when turned off or when nothing
	// has been stored yet.
	status_t Contacts(const char* ownAccount, std::vector<BString>* accounts);
	status_t Conversations(const char* ownAccount, const char* contact,
	        std::vector<HistoryDatabase::Conversation>* conversations);
	status_t Lines(int64 conversationId, std::vector<HistoryLine>* lines);
	status_t PreviousLines(const char* ownAccount, const char* contact, const char* exceptUid,
	        int32 count, std::vector<HistoryLine>* lines);
	status_t Search(const char* ownAccount, const char* words, int32 limit,
	        std::vector<HistoryDatabase::Hit>* hits);

	History(const History&) = delete;
	History& operator=(const History&) = delete;

private:
	// With readerLock held: the read connection, opened when the file exists.
	bool _Reader();

	const BString path;
	std::atomic<bool> enabled;
	HistoryWriter* writer; // owned

	std::mutex readerLock; // guards reader
	HistoryDatabase reader;
};

#endif // CHIRPA_HISTORY_HISTORY_H

#ifndef CHIRPA_HISTORY_HISTORYDATABASE_H
#define CHIRPA_HISTORY_HISTORYDATABASE_H

#include <functional>
#include <memory>
#include <vector>

#include <String.h>
#include <SupportDefs.h>

#include "HistoryLine.h"

struct sqlite3_stmt;

// One connection to the history file, an SQLite database in WAL mode with
// full-text search. Opening for writing makes the folder (0700) and the file
// (0600) and brings the schema up to date. One thread at a time.
class HistoryDatabase {
public:
	enum Mode {
		kReadOnly,
		kReadWrite,
	};

	struct Conversation {
		int64 id = 0;
		BString uid;
		BString participants;
		int64 firstTime = 0;
		int64 lastTime = 0;
		int32 lineCount = 0;
	};

	struct Hit {
		int64 conversationId = 0;
		HistoryLine line;
		BString snippet; // the line with the words found in [brackets]
		BString before; // the line before it in its conversation, if any
		BString after; // the line after it, if any
	};

	HistoryDatabase();
	~HistoryDatabase();

	// history.sqlite in chirpa in the user's data folder; empty when there is
	// no home folder.
	static BString DefaultPath();

	status_t Open(const char* path, Mode mode);
	void Close();
	bool IsOpen() const;
	// The last failure in words, for "History could not be saved: …".
	BString ErrorText() const;
	// The schema version of the open file (0: nothing stored yet).
	int32 Version() const;

	// All lines in one transaction: every one is stored, or none.
	status_t Insert(const std::vector<HistoryLine>& lines);

	// The accounts ownAccount has talked with, in order.
	status_t Contacts(const char* ownAccount, std::vector<BString>* accounts);
	// ownAccount's conversations with contact (every one when NULL), newest
	// first.
	status_t Conversations(
	        const char* ownAccount, const char* contact, std::vector<Conversation>* conversations);
	status_t Lines(int64 conversationId, std::vector<HistoryLine>* lines);
	// Every line of ownAccount, in the order stored.
	status_t AllLines(const char* ownAccount, std::vector<HistoryLine>* lines);
	// The last count lines of the latest conversation with contact other than
	// the one named exceptUid, oldest first.
	status_t PreviousLines(const char* ownAccount, const char* contact, const char* exceptUid,
	        int32 count, std::vector<HistoryLine>* lines);
	// The lines holding every word of words, newest first; words are words,
	// never search syntax.
	status_t Search(const char* ownAccount, const char* words, int32 limit, std::vector<Hit>* hits);
	// Removes ownAccount's lines (only those of conversations with contact,
	// when not NULL) so that they cannot be read back from the files.
	status_t Clear(const char* ownAccount, const char* contact);

	// Made of the current schema; the newest this program can read.
	static constexpr int32 kSchemaVersion = 1;

	HistoryDatabase(const HistoryDatabase&) = delete;
	HistoryDatabase& operator=(const HistoryDatabase&) = delete;

private:
	struct Data;

	status_t _Fail(int code);
	status_t _Migrate();
	status_t _Select(const char* sql, const std::function<void(sqlite3_stmt*)>& bind,
	        const std::function<void(sqlite3_stmt*)>& row);
	status_t _Execute(const char* sql);
	status_t _ConversationId(const HistoryLine& line, int64* id);
	void _ProtectFiles();

	std::unique_ptr<Data> data;
};

#endif // CHIRPA_HISTORY_HISTORYDATABASE_H

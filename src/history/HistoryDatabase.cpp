/*
 * Keeps conversation lines in an SQLite file and answers queries on them, with one connection per
 * object. Open comes first: it checks the file's version and, when writing, creates the file and
 * migrates the schema. Insert and Clear then change the file inside transactions, while the
 * queries share _Select. Statements are cached by their text and row ids of conversations by uid,
 * and both caches last no longer than the connection. SQLite failures pass through _Fail, which
 * sets the error text and picks the status to return.
 */
#include <cerrno>
#include <functional>
#include <string>
#include <unordered_map>

#include <sqlite3.h>

#include <Directory.h>
#include <Entry.h>
#include <File.h>
#include <FindDirectory.h>
#include <LazyLibrary.h>
#include <Path.h>

#include "HistoryDatabase.h"

namespace {

// SQLite is opened with the first history file, not linked: a session that
// keeps no history or has not written a line yet never maps it.
struct SqliteLibrary {
	// decltype takes the signatures from sqlite3.h without referring to the symbols, so nothing
	// has to be linked. A function added here also needs its Resolve line in Sqlite().
	decltype(&sqlite3_bind_int) bind_int;
	decltype(&sqlite3_bind_int64) bind_int64;
	decltype(&sqlite3_bind_text) bind_text;
	decltype(&sqlite3_busy_timeout) busy_timeout;
	decltype(&sqlite3_clear_bindings) clear_bindings;
	decltype(&sqlite3_close_v2) close_v2;
	decltype(&sqlite3_column_bytes) column_bytes;
	decltype(&sqlite3_column_int) column_int;
	decltype(&sqlite3_column_int64) column_int64;
	decltype(&sqlite3_column_text) column_text;
	decltype(&sqlite3_errcode) errcode;
	decltype(&sqlite3_errstr) errstr;
	decltype(&sqlite3_exec) exec;
	decltype(&sqlite3_extended_result_codes) extended_result_codes;
	decltype(&sqlite3_finalize) finalize;
	decltype(&sqlite3_get_autocommit) get_autocommit;
	decltype(&sqlite3_last_insert_rowid) last_insert_rowid;
	decltype(&sqlite3_open_v2) open_v2;
	decltype(&sqlite3_prepare_v3) prepare_v3;
	decltype(&sqlite3_reset) reset;
	decltype(&sqlite3_step) step;
	decltype(&sqlite3_system_errno) system_errno;
	// The pointers above may be used only when this is true. Open tests it before its first SQLite
	// call, and the other methods reach SQLite only through a database that Open has set.
	bool complete = false;
};


// The table is filled by the first call, and C++ lets one thread do it while others wait. The
// library object is static as well, so it outlives the lambda that resolves from it.
const SqliteLibrary&
Sqlite()
{
	static const SqliteLibrary loaded = [] {
		static BPrivate::LazyLibrary library("libsqlite3.so.0");
		SqliteLibrary table;
		library.Resolve(table.bind_int, "sqlite3_bind_int");
		library.Resolve(table.bind_int64, "sqlite3_bind_int64");
		library.Resolve(table.bind_text, "sqlite3_bind_text");
		library.Resolve(table.busy_timeout, "sqlite3_busy_timeout");
		library.Resolve(table.clear_bindings, "sqlite3_clear_bindings");
		library.Resolve(table.close_v2, "sqlite3_close_v2");
		library.Resolve(table.column_bytes, "sqlite3_column_bytes");
		library.Resolve(table.column_int, "sqlite3_column_int");
		library.Resolve(table.column_int64, "sqlite3_column_int64");
		library.Resolve(table.column_text, "sqlite3_column_text");
		library.Resolve(table.errcode, "sqlite3_errcode");
		library.Resolve(table.errstr, "sqlite3_errstr");
		library.Resolve(table.exec, "sqlite3_exec");
		library.Resolve(table.extended_result_codes, "sqlite3_extended_result_codes");
		library.Resolve(table.finalize, "sqlite3_finalize");
		library.Resolve(table.get_autocommit, "sqlite3_get_autocommit");
		library.Resolve(table.last_insert_rowid, "sqlite3_last_insert_rowid");
		library.Resolve(table.open_v2, "sqlite3_open_v2");
		library.Resolve(table.prepare_v3, "sqlite3_prepare_v3");
		library.Resolve(table.reset, "sqlite3_reset");
		library.Resolve(table.step, "sqlite3_step");
		library.Resolve(table.system_errno, "sqlite3_system_errno");
		table.complete = library.Complete();
		return table;
	}();
	return loaded;
}

// How long a statement waits for another connection's lock. The writer has
// its own thread and may wait longer than a window that reads.
const int kWriterBusyTimeout = 2000;
// Both limits are in milliseconds, the unit of sqlite3_busy_timeout. When one runs out the
// statement ends with SQLITE_BUSY, which _Fail reports as B_BUSY.
const int kReaderBusyTimeout = 250;

// Version n + 1 is reached from version n by migrations[n], in one transaction.
const char* const kMigrations[] = {
	// 1: conversations, their participants, their lines and the word index.
	"CREATE TABLE conversations ("
	"  id INTEGER PRIMARY KEY,"
	"  uid TEXT NOT NULL UNIQUE,"
	"  own_account TEXT NOT NULL,"
	"  first_ms INTEGER NOT NULL,"
	"  last_ms INTEGER NOT NULL,"
	"  last_line INTEGER NOT NULL DEFAULT 0);"
	"CREATE INDEX conversations_by_account ON conversations(own_account, last_line);"
	"CREATE TABLE participants ("
	"  conversation INTEGER NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,"
	"  account TEXT NOT NULL,"
	"  PRIMARY KEY (conversation, account)) WITHOUT ROWID;"
	"CREATE INDEX participants_by_account ON participants(account, conversation);"
	"CREATE TABLE lines ("
	"  id INTEGER PRIMARY KEY,"
	"  conversation INTEGER NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,"
	"  time_ms INTEGER NOT NULL,"
	"  kind INTEGER NOT NULL,"
	"  sender TEXT NOT NULL,"
	"  nickname TEXT NOT NULL,"
	"  participants TEXT NOT NULL,"
	"  text TEXT NOT NULL);"
	"CREATE INDEX lines_by_conversation ON lines(conversation, id);"
	"CREATE VIRTUAL TABLE lines_fts USING fts5(text, content='lines', content_rowid='id');"
	"CREATE TRIGGER lines_indexed AFTER INSERT ON lines BEGIN"
	"  INSERT INTO lines_fts(rowid, text) VALUES (new.id, new.text);"
	"END;"
	"CREATE TRIGGER lines_unindexed AFTER DELETE ON lines BEGIN"
	"  INSERT INTO lines_fts(lines_fts, rowid, text) VALUES ('delete', old.id, old.text);"
	"END;",
};
// A migration added without raising kSchemaVersion, or the reverse, does not compile. Files in use
// already hold the results of the earlier entries, so a schema change belongs in a new entry at
// the end and not in an old one.
static_assert(sizeof(kMigrations) / sizeof(kMigrations[0]) == HistoryDatabase::kSchemaVersion);

// Queries using this must name lines l and conversations c. The order is fixed by ColumnLine,
// which reads the columns by position.
const char* const kLineColumns = "l.time_ms, l.kind, c.own_account, c.uid, l.participants, "
                                 "l.sender, l.nickname, l.text";


BString
ColumnText(sqlite3_stmt* statement, int column)
{
	// The text has to be fetched before its length: column_text may convert the value, and
	// column_bytes then gives the size of the converted form. An SQL NULL becomes an empty string.
	const unsigned char* text = Sqlite().column_text(statement, column);
	int length = Sqlite().column_bytes(statement, column);
	return text != nullptr ? BString(reinterpret_cast<const char*>(text), length) : BString();
}


// Reads the eight columns of kLineColumns starting at first.
HistoryLine
ColumnLine(sqlite3_stmt* statement, int first)
{
	// Lines and AllLines pass 0 for first; PreviousLines and Search pass 1, because they select
	// another column in front of these.
	HistoryLine line;
	line.time = Sqlite().column_int64(statement, first);
	line.kind = Sqlite().column_int(statement, first + 1);
	line.ownAccount = ColumnText(statement, first + 2);
	line.conversation = ColumnText(statement, first + 3);
	line.participants = ColumnText(statement, first + 4);
	line.sender = ColumnText(statement, first + 5);
	line.nickname = ColumnText(statement, first + 6);
	line.text = ColumnText(statement, first + 7);
	return line;
}


void
BindText(sqlite3_stmt* statement, int index, const char* text)
{
	// A null pointer is stored as empty text, not as SQL NULL, so a caller that wants NULL must
	// leave the parameter unbound. SQLITE_TRANSIENT makes SQLite copy the text, which lets callers
	// pass buffers that die before the statement runs.
	Sqlite().bind_text(statement, index, text != nullptr ? text : "", -1, SQLITE_TRANSIENT);
}


// Each word becomes one quoted search term, so quotes, stars, colons and the
// words AND, OR, NOT and NEAR in what the user typed are only text.
BString
SearchTerms(const char* words)
{
	BString terms;
	BString term;
	for (const char* c = words;; c++) {
		// The ending NUL takes the same path as a blank, otherwise the last word would never be
		// added to terms.
		bool end = *c == '\0';
		if (end || *c == ' ' || *c == '\t' || *c == '\n' || *c == '\r') {
			if (!term.IsEmpty()) {
				if (!terms.IsEmpty())
					terms << " ";
				terms << "\"" << term << "\"";
				term = "";
			}
			if (end)
				break;
			continue;
		}
		// FTS5 writes a quote inside a quoted term as two. Typing say "hi" thus gives the terms
		// "say" """hi""", and the blank between them means that a line must contain both.
		if (*c == '"')
			term << "\"\"";
		else
			term << *c;
	}
	return terms;
}

} // namespace


struct HistoryDatabase::Data {
	// Null means closed; Insert, Clear and _Select test it before they touch SQLite.
	sqlite3* database = nullptr;
	BString path;
	Mode mode = kReadOnly;
	// The file's user_version as last read or migrated. At 0 the tables do not exist yet.
	int32 version = 0;
	BString error;
	// Prepared statements by their text; finalised before closing.
	std::unordered_map<std::string, sqlite3_stmt*> statements;
	// The rows of the conversations written through this connection.
	std::unordered_map<std::string, int64> conversationIds;

	// A prepared, reset statement, or nullptr.
	sqlite3_stmt* Statement(const char* sql)
	{
		// The key is the content of the SQL, so Lines finds its statement again although it builds
		// the string anew. There is one statement per text: asking for it again while its rows are
		// being read would reset it under the reader.
		auto found = statements.find(sql);
		if (found != statements.end()) {
			Sqlite().reset(found->second);
			// reset keeps the old parameters. Conversations and Clear leave ?2 unbound to mean any
			// contact, and without this line they would inherit the contact of the previous call.
			Sqlite().clear_bindings(found->second);
			return found->second;
		}
		sqlite3_stmt* statement = nullptr;
		if (Sqlite().prepare_v3(database, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
		        != SQLITE_OK)
			return nullptr;
		statements.emplace(sql, statement);
		return statement;
	}
};


HistoryDatabase::HistoryDatabase()
    : data(std::make_unique<Data>())
{
}


HistoryDatabase::~HistoryDatabase()
{
	Close();
}


BString
HistoryDatabase::DefaultPath()
{
	BPath path;
	// The empty path returned on failure is refused by Open, which accepts only absolute paths.
	if (find_directory(B_USER_DATA_DIRECTORY, &path) != B_OK || path.Append("chirpa") != B_OK
	        || path.Append("history.sqlite") != B_OK)
		return "";
	return path.Path();
}


status_t
HistoryDatabase::Open(const char* path, Mode mode)
{
	// Reopening drops the statements and conversation ids of the previous connection, which mean
	// nothing to the new one.
	Close();
	data->path = path;
	data->mode = mode;
	data->error = "";
	if (path == nullptr || path[0] != '/') {
		data->error = "no folder for the history";
		return B_BAD_VALUE;
	}

	// NOMUTEX turns off SQLite's own locking of the connection, so one object must not be used by
	// two threads at once. History holds readerLock around its reads for this.
	int flags = SQLITE_OPEN_NOMUTEX;
	if (mode == kReadWrite) {
		// The data folder and ours are made private; the file is made 0600
		// before SQLite opens it, and SQLite gives its -wal and -shm files the
		// same mode.
		BPath file(path);
		BPath folder;
		status_t status = file.InitCheck() == B_OK ? file.GetParent(&folder) : B_BAD_VALUE;
		if (status == B_OK)
			status = create_directory(folder.Path(), 0700);
		if (status == B_OK) {
			BFile created;
			created.SetCreationMode(0600);
			// An existing file keeps its contents, since B_CREATE_FILE alone does not erase. A new
			// one is empty, which SQLite takes as a database of version 0.
			status = created.SetTo(path, B_READ_WRITE | B_CREATE_FILE);
		}
		if (status != B_OK) {
			data->error = status == B_PERMISSION_DENIED || status == B_READ_ONLY_DEVICE
			        ? "the history folder cannot be written"
			        : status == B_DEVICE_FULL ? "the disk is full"
			                                  : "the history file cannot be made";
			return status;
		}
		flags |= SQLITE_OPEN_READWRITE;
	} else {
		flags |= SQLITE_OPEN_READONLY;
	}

	if (!Sqlite().complete) {
		data->error = "the SQLite library cannot be loaded";
		return B_ERROR;
	}
	int code = Sqlite().open_v2(path, &data->database, flags, nullptr);
	if (code != SQLITE_OK)
		return _Fail(code);
	Sqlite().extended_result_codes(data->database, 1);
	Sqlite().busy_timeout(
	        data->database, mode == kReadWrite ? kWriterBusyTimeout : kReaderBusyTimeout);

	// SQLite puts off reading the file until a statement needs it, so a file that is no database
	// is found out here rather than in open_v2.
	sqlite3_stmt* statement = data->Statement("PRAGMA user_version");
	if (statement == nullptr)
		return _Fail(Sqlite().errcode(data->database));
	code = Sqlite().step(statement);
	if (code != SQLITE_ROW)
		return _Fail(code);
	data->version = Sqlite().column_int(statement, 0);
	// Left on its row, the statement would keep a read transaction open and stand in the way of
	// the change of journal mode below.
	Sqlite().reset(statement);
	if (data->version > kSchemaVersion) {
		data->error = "the history file was made by a newer version of Chirpa";
		Close();
		return B_NOT_ALLOWED;
	}
	// A reader stops here and never migrates. Its version may still be 0, in which case _Select
	// finds nothing.
	if (mode == kReadOnly)
		return _Execute("PRAGMA query_only = ON");

	// With a write-ahead log, readers go on reading while the writer commits.
	status_t status = _Execute("PRAGMA journal_mode = WAL");
	if (status == B_OK)
		status = _Execute("PRAGMA synchronous = NORMAL");
	// SQLite keeps this setting per connection and ignores a change inside a transaction, so it is
	// made here, before _Migrate begins one. Clear depends on it to remove lines and participants
	// along with their conversation.
	if (status == B_OK)
		status = _Execute("PRAGMA foreign_keys = ON");
	if (status == B_OK)
		status = _Migrate();
	if (status != B_OK)
		return status;
	_ProtectFiles();
	return B_OK;
}


void
HistoryDatabase::Close()
{
	// Statements go before the connection, because close_v2 keeps a connection alive while it
	// still has any. With nothing open this does no harm, so Close may be called twice. The error
	// text is left for ErrorText.
	for (auto& entry : data->statements)
		Sqlite().finalize(entry.second);
	data->statements.clear();
	data->conversationIds.clear();
	if (data->database != nullptr)
		Sqlite().close_v2(data->database);
	data->database = nullptr;
	data->version = 0;
}


bool
HistoryDatabase::IsOpen() const
{
	return data->database != nullptr;
}


BString
HistoryDatabase::ErrorText() const
{
	return data->error;
}


int32
HistoryDatabase::Version() const
{
	return data->version;
}


status_t
HistoryDatabase::Insert(const std::vector<HistoryLine>& lines)
{
	if (data->database == nullptr || data->mode != kReadWrite)
		return B_NO_INIT;
	// IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
	// not halfway through the batch. The batch is stored whole or not at all: if the third line
	// fails, the first two are rolled back too.
	status_t status = _Execute("BEGIN IMMEDIATE");
	for (size_t i = 0; status == B_OK && i < lines.size(); i++) {
		const HistoryLine& line = lines[i];
		int64 conversation = 0;
		status = _ConversationId(line, &conversation);
		if (status != B_OK)
			break;

		sqlite3_stmt* insert = data->Statement(
		        "INSERT INTO lines (conversation, time_ms, kind, sender, nickname, participants,"
		        " text) VALUES (?, ?, ?, ?, ?, ?, ?)");
		if (insert == nullptr) {
			status = _Fail(Sqlite().errcode(data->database));
			break;
		}
		Sqlite().bind_int64(insert, 1, conversation);
		Sqlite().bind_int64(insert, 2, line.time);
		Sqlite().bind_int(insert, 3, line.kind);
		BindText(insert, 4, line.sender.String());
		BindText(insert, 5, line.nickname.String());
		BindText(insert, 6, line.participants.String());
		BindText(insert, 7, line.text.String());
		int code = Sqlite().step(insert);
		if (code != SQLITE_DONE) {
			status = _Fail(code);
			break;
		}
		// Read before any other insert can replace it. The insert done by the lines_indexed
		// trigger does not count, as SQLite restores the value when a trigger ends.
		int64 lineId = Sqlite().last_insert_rowid(data->database);

		// A line with an earlier time does not move the end of the conversation back: with last_ms
		// at 5000, a line at 4000 leaves 5000. last_line still advances, so conversations are
		// ordered by when they were last written to, whatever the clock said.
		sqlite3_stmt* update = data->Statement(
		        "UPDATE conversations SET last_ms = max(last_ms, ?), last_line = ? WHERE id = ?");
		if (update == nullptr) {
			status = _Fail(Sqlite().errcode(data->database));
			break;
		}
		Sqlite().bind_int64(update, 1, line.time);
		Sqlite().bind_int64(update, 2, lineId);
		Sqlite().bind_int64(update, 3, conversation);
		code = Sqlite().step(update);
		if (code != SQLITE_DONE)
			status = _Fail(code);
	}
	if (status == B_OK)
		status = _Execute("COMMIT");
	if (status != B_OK) {
		BString error = data->error;
		// SQLite may already have rolled back by itself, for instance on a full disk, and a failed
		// BEGIN opens nothing. Autocommit is on again in both cases, and there is no transaction
		// left to end.
		if (!Sqlite().get_autocommit(data->database))
			Sqlite().exec(data->database, "ROLLBACK", nullptr, nullptr, nullptr);
		// Rows made in the rolled-back transaction are gone.
		data->conversationIds.clear();
		data->error = error;
	}
	return status;
}


status_t
HistoryDatabase::Contacts(const char* ownAccount, std::vector<BString>* accounts)
{
	accounts->clear();
	return _Select(
	        "SELECT DISTINCT p.account FROM participants p JOIN conversations c"
	        " ON c.id = p.conversation WHERE c.own_account = ? ORDER BY p.account",
	        [&](sqlite3_stmt* statement) { BindText(statement, 1, ownAccount); },
	        [&](sqlite3_stmt* statement) { accounts->push_back(ColumnText(statement, 0)); });
}


status_t
HistoryDatabase::Conversations(
        const char* ownAccount, const char* contact, std::vector<Conversation>* conversations)
{
	conversations->clear();
	return _Select(
	        "SELECT c.id, c.uid, c.first_ms, c.last_ms,"
	        " (SELECT group_concat(account, ' ') FROM"
	        "   (SELECT account FROM participants WHERE conversation = c.id ORDER BY account)),"
	        " (SELECT count(*) FROM lines WHERE conversation = c.id)"
	        " FROM conversations c WHERE c.own_account = ?1 AND (?2 IS NULL OR EXISTS"
	        "  (SELECT 1 FROM participants p WHERE p.conversation = c.id AND p.account = ?2))"
	        " ORDER BY c.last_line DESC",
	        [&](sqlite3_stmt* statement) {
		        BindText(statement, 1, ownAccount);
		        // Unbound, ?2 is NULL and the query lists the conversations with anyone. An empty
		        // contact is bound and matches none, because _ConversationId stores no empty
		        // account.
		        if (contact != nullptr)
			        BindText(statement, 2, contact);
	        },
	        [&](sqlite3_stmt* statement) {
		        Conversation conversation;
		        conversation.id = Sqlite().column_int64(statement, 0);
		        conversation.uid = ColumnText(statement, 1);
		        conversation.firstTime = Sqlite().column_int64(statement, 2);
		        conversation.lastTime = Sqlite().column_int64(statement, 3);
		        conversation.participants = ColumnText(statement, 4);
		        conversation.lineCount = Sqlite().column_int(statement, 5);
		        conversations->push_back(conversation);
	        });
}


status_t
HistoryDatabase::Lines(int64 conversationId, std::vector<HistoryLine>* lines)
{
	// Lines come back in the order they were stored, not by time_ms. An unknown id gives an empty
	// list and B_OK.
	lines->clear();
	std::string sql = std::string("SELECT ") + kLineColumns
	        + " FROM lines l JOIN conversations c ON c.id = l.conversation"
	          " WHERE l.conversation = ? ORDER BY l.id";
	return _Select(
	        sql.c_str(),
	        [&](sqlite3_stmt* statement) { Sqlite().bind_int64(statement, 1, conversationId); },
	        [&](sqlite3_stmt* statement) { lines->push_back(ColumnLine(statement, 0)); });
}


status_t
HistoryDatabase::AllLines(const char* ownAccount, std::vector<HistoryLine>* lines)
{
	lines->clear();
	std::string sql = std::string("SELECT ") + kLineColumns
	        + " FROM lines l JOIN conversations c ON c.id = l.conversation"
	          " WHERE c.own_account = ? ORDER BY l.id";
	return _Select(
	        sql.c_str(), [&](sqlite3_stmt* statement) { BindText(statement, 1, ownAccount); },
	        [&](sqlite3_stmt* statement) { lines->push_back(ColumnLine(statement, 0)); });
}


status_t
HistoryDatabase::PreviousLines(const char* ownAccount, const char* contact, const char* exceptUid,
        int32 count, std::vector<HistoryLine>* lines)
{
	lines->clear();
	// The innermost query picks the conversation with this contact that was written to last, the
	// middle one takes its newest lines, and the outer one turns them round to oldest first. With
	// line ids 4 to 9 and a count of 3, it takes 9, 8, 7 and returns 7, 8, 9. The id selected in
	// front serves as that sort key.
	std::string sql = std::string("SELECT * FROM (SELECT l.id, ") + kLineColumns
	        + " FROM lines l JOIN conversations c ON c.id = l.conversation"
	          " WHERE l.conversation = (SELECT c2.id FROM participants p"
	          "   JOIN conversations c2 ON c2.id = p.conversation"
	          "   WHERE p.account = ?2 AND c2.own_account = ?1 AND c2.uid != ?3"
	          "   ORDER BY c2.last_line DESC LIMIT 1)"
	          " ORDER BY l.id DESC LIMIT ?4) ORDER BY 1";
	return _Select(
	        sql.c_str(),
	        [&](sqlite3_stmt* statement) {
		        BindText(statement, 1, ownAccount);
		        BindText(statement, 2, contact);
		        // A null exceptUid is bound as empty text, which differs from any real uid and so
		        // excludes nothing. As SQL NULL the comparison would never be true and no
		        // conversation would be found.
		        BindText(statement, 3, exceptUid);
		        Sqlite().bind_int(statement, 4, count);
	        },
	        [&](sqlite3_stmt* statement) { lines->push_back(ColumnLine(statement, 1)); });
}


status_t
HistoryDatabase::Search(
        const char* ownAccount, const char* words, int32 limit, std::vector<Hit>* hits)
{
	hits->clear();
	BString terms = SearchTerms(words != nullptr ? words : "");
	// Blank input finds nothing and is no error, but a closed database is still reported, as
	// _Select would do.
	if (terms.IsEmpty())
		return data->database != nullptr ? B_OK : B_NO_INIT;
	std::string sql = std::string("SELECT l.conversation, ") + kLineColumns
	        + ", snippet(lines_fts, 0, '[', ']', '...', 16),"
	          " (SELECT text FROM lines b WHERE b.conversation = l.conversation AND b.id < l.id"
	          "   ORDER BY b.id DESC LIMIT 1),"
	          " (SELECT text FROM lines a WHERE a.conversation = l.conversation AND a.id > l.id"
	          "   ORDER BY a.id LIMIT 1)"
	          " FROM lines_fts JOIN lines l ON l.id = lines_fts.rowid"
	          " JOIN conversations c ON c.id = l.conversation"
	          " WHERE lines_fts MATCH ?1 AND c.own_account = ?2"
	          " ORDER BY lines_fts.rowid DESC LIMIT ?3";
	return _Select(
	        sql.c_str(),
	        [&](sqlite3_stmt* statement) {
		        BindText(statement, 1, terms.String());
		        BindText(statement, 2, ownAccount);
		        Sqlite().bind_int(statement, 3, limit);
	        },
	        [&](sqlite3_stmt* statement) {
		        Hit hit;
		        hit.conversationId = Sqlite().column_int64(statement, 0);
		        hit.line = ColumnLine(statement, 1);
		        // Column 0 is the conversation and 1 to 8 are the line, so the extras start at 9.
		        // A hit on the first or last line of its conversation has no neighbour on that
		        // side; the NULL arrives as empty text.
		        hit.snippet = ColumnText(statement, 9);
		        hit.before = ColumnText(statement, 10);
		        hit.after = ColumnText(statement, 11);
		        hits->push_back(hit);
	        });
}


status_t
HistoryDatabase::Clear(const char* ownAccount, const char* contact)
{
	if (data->database == nullptr || data->mode != kReadWrite)
		return B_NO_INIT;
	// Freed pages are overwritten with zeros, the word index is rebuilt
	// without the removed words, and the log and the free pages go.
	status_t status = _Execute("PRAGMA secure_delete = ON");
	if (status == B_OK)
		status = _Execute("BEGIN IMMEDIATE");
	if (status == B_OK) {
		// Only conversations are named here. Their participants and lines go by ON DELETE CASCADE,
		// and the lines_unindexed trigger takes the words of those lines out of the index. With a
		// contact given, whole conversations go, including what others wrote in them.
		sqlite3_stmt* statement = data->Statement(
		        "DELETE FROM conversations WHERE own_account = ?1 AND (?2 IS NULL OR id IN"
		        " (SELECT conversation FROM participants WHERE account = ?2))");
		if (statement == nullptr) {
			status = _Fail(Sqlite().errcode(data->database));
		} else {
			BindText(statement, 1, ownAccount);
			if (contact != nullptr)
				BindText(statement, 2, contact);
			int code = Sqlite().step(statement);
			if (code != SQLITE_DONE)
				status = _Fail(code);
		}
	}
	if (status == B_OK)
		status = _Execute("INSERT INTO lines_fts(lines_fts) VALUES ('optimize')");
	if (status == B_OK)
		status = _Execute("COMMIT");
	else if (!Sqlite().get_autocommit(data->database))
		Sqlite().exec(data->database, "ROLLBACK", nullptr, nullptr, nullptr);
	// Cached ids may belong to deleted rows; a later Insert has to look its conversation up or
	// create it again.
	data->conversationIds.clear();
	if (status == B_OK)
		status = _Execute("PRAGMA wal_checkpoint(TRUNCATE)");
	// VACUUM cannot run inside a transaction, so it waits for the COMMIT. It writes the rebuilt
	// file through the log, which is why the log is emptied once more afterwards. An error from
	// these last steps is returned although the deletion is already committed.
	if (status == B_OK)
		status = _Execute("VACUUM");
	if (status == B_OK)
		status = _Execute("PRAGMA wal_checkpoint(TRUNCATE)");
	return status;
}


status_t
HistoryDatabase::_Fail(int code)
{
	// Extended codes carry the primary code in their low byte: SQLITE_IOERR_WRITE is 778, and 778
	// & 0xff is 10, SQLITE_IOERR.
	int primary = code & 0xff;
	// The system's error tells a full disk from other failed writes.
	int systemError = primary == SQLITE_IOERR && data->database != nullptr
	        ? Sqlite().system_errno(data->database)
	        : 0;
	status_t status;
	// This comes first so that an I/O error caused by lack of space is reported as a full disk. A
	// systemError of 0 matches none of the tests.
	if (primary == SQLITE_FULL || systemError == ENOSPC || systemError == EFBIG
	        || systemError == EDQUOT) {
		data->error = "the disk is full";
		status = B_DEVICE_FULL;
	} else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
		data->error = "the history file is in use by another program";
		status = B_BUSY;
	} else if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
		data->error = "the history file is damaged";
		status = B_BAD_DATA;
	} else if (primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_CANTOPEN
	        || systemError == EACCES || systemError == EROFS) {
		data->error = "the history file cannot be written";
		status = B_PERMISSION_DENIED;
	} else {
		data->error = Sqlite().errstr(code);
		status = B_ERROR;
	}
	return status;
}


status_t
HistoryDatabase::_Migrate()
{
	while (data->version < kSchemaVersion) {
		status_t status = _Execute("BEGIN IMMEDIATE");
		if (status != B_OK)
			return status;
		// Another program may have migrated it meanwhile.
		sqlite3_stmt* statement = data->Statement("PRAGMA user_version");
		if (statement == nullptr || Sqlite().step(statement) != SQLITE_ROW) {
			status = _Fail(Sqlite().errcode(data->database));
		} else {
			data->version = Sqlite().column_int(statement, 0);
			Sqlite().reset(statement);
		}
		// When another program got here first, the version just read is already current: the step
		// is skipped and the COMMIT ends a transaction that changed nothing.
		if (status == B_OK && data->version < kSchemaVersion) {
			status = _Execute(kMigrations[data->version]);
			if (status == B_OK) {
				BString pragma("PRAGMA user_version = ");
				pragma << data->version + 1;
				status = _Execute(pragma.String());
			}
		}
		if (status == B_OK)
			status = _Execute("COMMIT");
		if (status != B_OK) {
			BString error = data->error;
			Sqlite().exec(data->database, "ROLLBACK", nullptr, nullptr, nullptr);
			data->error = error;
			return status;
		}
		// Raised only once the COMMIT has succeeded. From version 0, kMigrations[0] runs, the file
		// gets 1, and this brings the copy in memory to 1 as well.
		if (data->version < kSchemaVersion)
			data->version++;
	}
	return B_OK;
}


// Runs a query of the stored lines: bind sets its parameters, row takes each
// row. Before the first line is stored there is nothing to find.
status_t
HistoryDatabase::_Select(const char* sql, const std::function<void(sqlite3_stmt*)>& bind,
        const std::function<void(sqlite3_stmt*)>& row)
{
	if (data->database == nullptr)
		return B_NO_INIT;
	// The tables are missing at version 0, so preparing the query would fail; an empty result is
	// the right answer.
	if (data->version == 0)
		return B_OK;
	sqlite3_stmt* statement = data->Statement(sql);
	if (statement == nullptr)
		return _Fail(Sqlite().errcode(data->database));
	bind(statement);
	int code;
	while ((code = Sqlite().step(statement)) == SQLITE_ROW)
		row(statement);
	// Ends the read transaction. A statement left open would hold on to its old view of the file
	// and keep the log from being emptied.
	Sqlite().reset(statement);
	return code == SQLITE_DONE ? B_OK : _Fail(code);
}


status_t
HistoryDatabase::_Execute(const char* sql)
{
	// exec runs all the statements in the text, up to the first that fails, which lets one
	// migration hold many. Rows they return are dropped.
	int code = Sqlite().exec(data->database, sql, nullptr, nullptr, nullptr);
	return code == SQLITE_OK ? B_OK : _Fail(code);
}


status_t
HistoryDatabase::_ConversationId(const HistoryLine& line, int64* id)
{
	std::string uid = line.conversation.String();
	auto known = data->conversationIds.find(uid);
	if (known != data->conversationIds.end()) {
		*id = known->second;
	} else {
		// DO NOTHING would return no row for a uid that exists, so the conflict branch makes an
		// update that changes nothing, just to get the id back. The owner and first_ms stay as the
		// first line set them.
		sqlite3_stmt* statement
		        = data->Statement("INSERT INTO conversations (uid, own_account, first_ms, last_ms) "
		                          "VALUES (?1, ?2, ?3, ?3)"
		                          " ON CONFLICT(uid) DO UPDATE SET last_ms = last_ms RETURNING id");
		if (statement == nullptr)
			return _Fail(Sqlite().errcode(data->database));
		BindText(statement, 1, uid.c_str());
		BindText(statement, 2, line.ownAccount.String());
		Sqlite().bind_int64(statement, 3, line.time);
		int code = Sqlite().step(statement);
		if (code != SQLITE_ROW)
			return _Fail(code);
		*id = Sqlite().column_int64(statement, 0);
		// Without the reset this writing statement would still be active, and SQLite refuses to
		// COMMIT while one is.
		Sqlite().reset(statement);
		// The row is not committed yet; Insert empties this map if the transaction fails.
		data->conversationIds.emplace(uid, *id);
	}

	// Participants join as the conversation goes on; each is kept once.
	const BString& accounts = line.participants;
	// This runs for a known conversation too, since a later line may name someone new. Repeated
	// blanks are skipped: "ann  bob" gives ann from 0 to 3, nothing at 4, and bob from 5 to the
	// end at 8.
	int32 start = 0;
	while (start < accounts.Length()) {
		int32 end = accounts.FindFirst(' ', start);
		if (end < 0)
			end = accounts.Length();
		if (end > start) {
			BString account;
			accounts.CopyInto(account, start, end - start);
			sqlite3_stmt* statement = data->Statement(
			        "INSERT OR IGNORE INTO participants (conversation, account) VALUES (?, ?)");
			if (statement == nullptr)
				return _Fail(Sqlite().errcode(data->database));
			Sqlite().bind_int64(statement, 1, *id);
			BindText(statement, 2, account.String());
			int code = Sqlite().step(statement);
			if (code != SQLITE_DONE)
				return _Fail(code);
		}
		start = end + 1;
	}
	return B_OK;
}


// A file made by an older version, or copied in, may be readable by others;
// the -wal and -shm files hold the same lines.
void
HistoryDatabase::_ProtectFiles()
{
	for (const char* suffix : { "", "-wal", "-shm" }) {
		BString name(data->path);
		name << suffix;
		BEntry entry(name.String());
		mode_t permissions;
		// Takes away the rights of group and others and keeps the owner's: 0644 becomes 0600. A
		// -wal or -shm file that does not exist fails GetPermissions and is passed over.
		if (entry.GetPermissions(&permissions) == B_OK && (permissions & 077) != 0)
			entry.SetPermissions(permissions & 0700);
	}
}

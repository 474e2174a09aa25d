/*
 * Runs HistoryDatabase against real SQLite files in a temporary folder. The fixture opens a
 * read-write database for each test, and Fill stores eleven lines in four conversations, from
 * whose times and texts the expected counts and orders follow. The tests then look at the result
 * through the same object, a second HistoryDatabase, a raw SQLite connection or the bytes of the
 * files. Raw connections also hold a lock or change the schema version, and are closed before the
 * next step that needs the file free.
 */
#include <string>
#include <vector>

#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "HistoryDatabase.h"
#include "TempFolder.h"
#include "TestSupport.h"

namespace {

const char* const kOwn = "alice@example.com";


HistoryLine
Line(const char* conversation, const char* participants, const char* sender, const char* text,
        int64 time, int32 kind = HistoryLine::kReceived)
{
	HistoryLine line;
	line.time = time;
	line.kind = kind;
	line.ownAccount = kOwn;
	line.conversation = conversation;
	line.participants = participants;
	line.sender = sender;
	line.nickname = BString(sender).Truncate(BString(sender).FindFirst('@'));
	line.text = text;
	return line;
}


std::vector<std::string>
Texts(const std::vector<HistoryLine>& lines)
{
	std::vector<std::string> texts;
	for (const HistoryLine& line : lines)
		texts.push_back(line.text.String());
	return texts;
}


class HistoryDatabaseTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The fixture makes neither data nor data/chirpa, so Open has to create both.
		path = folder.path + "/data/chirpa/history.sqlite";
		// A fatal failure in SetUp makes googletest skip the test body, so no test runs on a
		// database that did not open.
		ASSERT_EQ(database.Open(path.c_str(), HistoryDatabase::kReadWrite), B_OK)
		        << database.ErrorText().String();
	}

	// Two conversations with bob, one with carol and bob, one with dave.
	void Fill()
	{
		std::vector<HistoryLine> lines = {
			Line("c1", "bob@example.com", "bob@example.com", "hello from the first talk", 1000),
			Line("c1", "bob@example.com", kOwn, "first answer", 1001, HistoryLine::kSent),
			Line("c2", "carol@example.com bob@example.com", "carol@example.com", "three of us now",
			        2000),
			Line("c3", "dave@example.com", "dave@example.com", "dave's only line", 3000),
		};
		// Adds the newest conversation, with times 4001 to 4007. Odd lines come from bob and even
		// ones from the own account, so a test can tell from a line's number who must be its
		// sender.
		for (int i = 1; i <= 7; i++) {
			lines.push_back(Line("c4", "bob@example.com", i % 2 ? "bob@example.com" : kOwn,
			        ("second talk line " + std::to_string(i)).c_str(), 4000 + i));
		}
		ASSERT_EQ(database.Insert(lines), B_OK) << database.ErrorText().String();
	}

	// Members are destroyed in reverse order, so the database object goes before the folder that
	// holds its files. Keep the folder first.
	TempFolder folder;
	std::string path;
	HistoryDatabase database;
};

} // namespace


TEST_F(HistoryDatabaseTest, MakesPrivateFilesInWalModeWithTheSchemaVersion)
{
	EXPECT_EQ(database.Version(), HistoryDatabase::kSchemaVersion);
	Fill();
	EXPECT_EQ(ModeOf(folder.path + "/data/chirpa"), 0700u);
	EXPECT_EQ(ModeOf(folder.path + "/data"), 0700u);
	// In WAL mode SQLite keeps the -wal and -shm files beside the main one while it is open, so
	// the modes are checked after a write and before any Close.
	for (const char* suffix : { "", "-wal", "-shm" }) {
		SCOPED_TRACE(suffix);
		EXPECT_EQ(ModeOf(path + suffix), 0600u);
	}

	// The journal mode is asked for on a separate connection: WAL is recorded in the file itself,
	// so this shows what was stored and not just a setting of the first connection.
	sqlite3* raw = nullptr;
	ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
	sqlite3_stmt* statement = nullptr;
	ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &statement, nullptr), SQLITE_OK);
	ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
	EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
	// The column text belongs to the statement, so it is compared before this call. The statement
	// has to go before sqlite3_close, which refuses to close a connection that still has one.
	sqlite3_finalize(statement);
	sqlite3_close(raw);
}


TEST_F(HistoryDatabaseTest, ALooserOldFileIsMadePrivateAndANewerOneIsRefused)
{
	Fill();
	database.Close();
	// The result of chmod is not checked: closing the last connection normally removes -wal and
	// -shm, and then only the main file is there to be loosened.
	for (const char* suffix : { "", "-wal", "-shm" })
		chmod((path + suffix).c_str(), 0644);
	ASSERT_EQ(database.Open(path.c_str(), HistoryDatabase::kReadWrite), B_OK);
	for (const char* suffix : { "", "-wal", "-shm" })
		EXPECT_EQ(ModeOf(path + suffix), 0600u) << suffix;
	std::vector<HistoryLine> lines;
	ASSERT_EQ(database.AllLines(kOwn, &lines), B_OK);
	// The 4 separate lines and the 7 of c4 survive closing and reopening.
	EXPECT_EQ(lines.size(), 11u);
	database.Close();

	sqlite3* raw = nullptr;
	ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
	// user_version is the number SQLite keeps in the file header for the application. Setting it
	// to 99 makes the file look as if a later schema had written it.
	ASSERT_EQ(sqlite3_exec(raw, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
	sqlite3_close(raw);
	EXPECT_NE(database.Open(path.c_str(), HistoryDatabase::kReadWrite), B_OK);
	EXPECT_STREQ(database.ErrorText().String(),
	        "the history file was made by a newer version of Chirpa");
	// A refused file must leave the object closed, not half open.
	EXPECT_FALSE(database.IsOpen());
}


TEST_F(HistoryDatabaseTest, ReadsConversationsByContactAndThePreviousLines)
{
	Fill();
	std::vector<BString> contacts;
	ASSERT_EQ(database.Contacts(kOwn, &contacts), B_OK);
	// Bob takes part in three conversations but counts once, carol is found through the
	// conversation she shares with bob, and the own account is no contact.
	ASSERT_EQ(contacts.size(), 3u);
	EXPECT_STREQ(contacts[0].String(), "bob@example.com");
	EXPECT_STREQ(contacts[2].String(), "dave@example.com");

	std::vector<HistoryDatabase::Conversation> conversations;
	ASSERT_EQ(database.Conversations(kOwn, "bob@example.com", &conversations), B_OK);
	// By their last times these are c4 (4007), c2 (2000) and c1 (1001). c2 belongs here because
	// bob is one of its two participants.
	ASSERT_EQ(conversations.size(), 3u); // newest first
	EXPECT_STREQ(conversations[0].uid.String(), "c4");
	EXPECT_EQ(conversations[0].lineCount, 7);
	EXPECT_EQ(conversations[0].firstTime, 4001);
	EXPECT_EQ(conversations[0].lastTime, 4007);
	// Fill gave carol first and bob second; the addresses come back in sorted order, so the order
	// in which they were given does not matter.
	EXPECT_STREQ(conversations[1].participants.String(), "bob@example.com carol@example.com");
	EXPECT_STREQ(conversations[2].uid.String(), "c1");
	// A null contact means no filter, which gives c1 to c4. The vector still holds three entries
	// from the call before, so a size of 4 also shows that results replace the old contents.
	ASSERT_EQ(database.Conversations(kOwn, nullptr, &conversations), B_OK);
	EXPECT_EQ(conversations.size(), 4u);
	ASSERT_EQ(database.Conversations("someone@else.com", nullptr, &conversations), B_OK);
	EXPECT_TRUE(conversations.empty());

	std::vector<HistoryLine> lines;
	ASSERT_EQ(database.Lines(conversations.empty() ? 0 : 0, &lines), B_OK);
	EXPECT_TRUE(lines.empty());

	// The last five of the latest other conversation, oldest first; the
	// current one does not count.
	ASSERT_EQ(database.PreviousLines(kOwn, "bob@example.com", "new", 5, &lines), B_OK);
	EXPECT_EQ(Texts(lines),
	        (std::vector<std::string> { "second talk line 3", "second talk line 4",
	                "second talk line 5", "second talk line 6", "second talk line 7" }));
	EXPECT_STREQ(lines[1].sender.String(), kOwn);
	EXPECT_STREQ(lines[0].nickname.String(), "bob");
	// With c4 as the current conversation, c2 (2000) is the latest other one with bob and wins
	// over c1 (1001). Its single line is returned although carol wrote it, and the count of five
	// is not made up from older conversations.
	ASSERT_EQ(database.PreviousLines(kOwn, "bob@example.com", "c4", 5, &lines), B_OK);
	EXPECT_EQ(Texts(lines), (std::vector<std::string> { "three of us now" }));
	ASSERT_EQ(database.PreviousLines(kOwn, "erin@example.com", "", 5, &lines), B_OK);
	EXPECT_TRUE(lines.empty());
}


TEST_F(HistoryDatabaseTest, SearchFindsWordsWithTheirContextAndTakesSyntaxAsText)
{
	Fill();
	// This line holds quotes, a star, brackets and a colon, which have a meaning in full-text
	// queries. The cases below search for them as plain words.
	ASSERT_EQ(database.Insert({ Line("c5", "bob@example.com", "bob@example.com",
	                  "quote \" star * NEAR(a b) OR: colon", 5000) }),
	        B_OK);

	std::vector<HistoryDatabase::Hit> hits;
	ASSERT_EQ(database.Search(kOwn, "talk", 10, &hits), B_OK);
	// Seven lines of c4 and the first line of c1 contain the word.
	ASSERT_EQ(hits.size(), 8u); // newest first
	EXPECT_STREQ(hits[0].line.text.String(), "second talk line 7");
	EXPECT_STREQ(hits[0].before.String(), "second talk line 6");
	// The line in c5 is later in time, yet nothing follows here: the context stays within the
	// hit's own conversation.
	EXPECT_STREQ(hits[0].after.String(), "");
	EXPECT_STREQ(hits[7].line.text.String(), "hello from the first talk");
	EXPECT_STREQ(hits[7].after.String(), "first answer");
	EXPECT_STREQ(hits[7].snippet.String(), "hello from the first [talk]");
	EXPECT_STREQ(hits[7].line.conversation.String(), "c1");

	// Every word has to occur, in any order and any case. "second 4" leaves one line of the seven,
	// and "talk first" finds "hello from the first talk". A lone quote or an empty text has no
	// word to look for and gives no hits, but also no error. "AND" is looked for as a word, which
	// no line contains.
	struct Case {
		const char* words;
		size_t hits;
	} cases[] = {
		{ "second 4", 1 },
		{ "  LINE   talk ", 7 },
		{ "talk first", 1 },
		{ "\"", 0 },
		{ "star *", 1 },
		{ "NEAR(a", 1 },
		{ "OR:", 1 },
		{ "AND", 0 },
		{ "", 0 },
		{ "nothing", 0 },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.words);
		EXPECT_EQ(database.Search(kOwn, test.words, 100, &hits), B_OK)
		        << database.ErrorText().String();
		EXPECT_EQ(hits.size(), test.hits);
	}
	ASSERT_EQ(database.Search("someone@else.com", "talk", 10, &hits), B_OK);
	EXPECT_TRUE(hits.empty());
	// The limit cuts the eight hits down to three.
	ASSERT_EQ(database.Search(kOwn, "talk", 3, &hits), B_OK);
	EXPECT_EQ(hits.size(), 3u);
}


TEST_F(HistoryDatabaseTest, AFailedBatchStoresNothingAndTheNextOneGoesIn)
{
	Fill();
	// A read-only connection cannot write: the whole batch fails.
	HistoryDatabase reader;
	// The reader stays open to the end, so the last check also shows that an open read-only
	// connection sees what another one commits later.
	ASSERT_EQ(reader.Open(path.c_str(), HistoryDatabase::kReadOnly), B_OK);
	EXPECT_NE(reader.Insert({ Line("c9", "bob@example.com", kOwn, "never", 9000) }), B_OK);

	// Another connection holds the write lock: the batch waits, then fails
	// whole; once the lock is gone it goes in.
	sqlite3* other = nullptr;
	ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
	// BEGIN IMMEDIATE takes the write lock at once, without anything having to be written.
	ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
	std::vector<HistoryLine> batch = { Line("c9", "bob@example.com", kOwn, "one", 9000),
		Line("c9", "bob@example.com", kOwn, "two", 9001) };
	EXPECT_EQ(database.Insert(batch), B_BUSY);
	EXPECT_STREQ(database.ErrorText().String(), "the history file is in use by another program");
	sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
	sqlite3_close(other);
	ASSERT_EQ(database.Insert(batch), B_OK);

	std::vector<HistoryLine> lines;
	ASSERT_EQ(reader.AllLines(kOwn, &lines), B_OK);
	// The 11 lines from Fill and the 2 of the batch. A line left behind by either failed Insert
	// would make it more.
	ASSERT_EQ(lines.size(), 13u);
	EXPECT_STREQ(lines[11].text.String(), "one");
	EXPECT_STREQ(lines[12].text.String(), "two");
}


TEST_F(HistoryDatabaseTest, ClearingLeavesNoTraceOfTheLinesInTheFiles)
{
	Fill();
	// Made-up words that occur in no other line, so finding one in the raw bytes can only mean
	// that its own line left it there.
	const char* secret = "zebracorn";
	const char* kept = "okapiword";
	ASSERT_EQ(database.Insert({ Line("c6", "dave@example.com", kOwn, secret, 6000),
	                  Line("c7", "erin@example.com", kOwn, kept, 7000) }),
	        B_OK);

	// One contact: only the conversations with dave go.
	ASSERT_EQ(database.Clear(kOwn, "dave@example.com"), B_OK) << database.ErrorText().String();
	// Reading the rows back would not be enough: SQLite can leave deleted content in free pages,
	// and older page images in the -wal file. That is why the bytes of all three files are
	// searched.
	for (const char* suffix : { "", "-wal", "-shm" }) {
		SCOPED_TRACE(suffix);
		std::string bytes = ReadFile(path + suffix);
		EXPECT_EQ(bytes.find(secret), std::string::npos);
		EXPECT_EQ(bytes.find("dave's only line"), std::string::npos);
	}
	std::vector<HistoryDatabase::Hit> hits;
	ASSERT_EQ(database.Search(kOwn, kept, 10, &hits), B_OK);
	EXPECT_EQ(hits.size(), 1u);
	std::vector<BString> contacts;
	ASSERT_EQ(database.Contacts(kOwn, &contacts), B_OK);
	EXPECT_EQ(contacts.size(), 3u); // bob, carol, erin

	// A null contact clears every conversation of the account.
	ASSERT_EQ(database.Clear(kOwn, nullptr), B_OK);
	std::vector<HistoryLine> lines;
	ASSERT_EQ(database.AllLines(kOwn, &lines), B_OK);
	EXPECT_TRUE(lines.empty());
	for (const char* suffix : { "", "-wal", "-shm" }) {
		SCOPED_TRACE(suffix);
		std::string bytes = ReadFile(path + suffix);
		EXPECT_EQ(bytes.find(kept), std::string::npos);
		EXPECT_EQ(bytes.find("second talk line"), std::string::npos);
		// The addresses have to be gone too, not only the texts.
		EXPECT_EQ(bytes.find("bob@example.com"), std::string::npos);
	}
	// Still usable afterwards.
	ASSERT_EQ(database.Insert({ Line("c8", "bob@example.com", kOwn, "again", 8000) }), B_OK);
	ASSERT_EQ(database.Search(kOwn, "again", 10, &hits), B_OK);
	EXPECT_EQ(hits.size(), 1u);
}


TEST_F(HistoryDatabaseTest, AReadOnlyConnectionSeesAnEmptyHistoryBeforeAnythingIsStored)
{
	database.Close();
	TempFolder other;
	std::string empty = other.path + "/history.sqlite";
	// SQLite takes a file of zero bytes as a valid database without tables, whose user_version is
	// 0. A reader cannot create the tables, so its queries have to succeed without them.
	WriteFile(empty, "");
	HistoryDatabase reader;
	ASSERT_EQ(reader.Open(empty.c_str(), HistoryDatabase::kReadOnly), B_OK);
	EXPECT_EQ(reader.Version(), 0);
	std::vector<HistoryDatabase::Hit> hits;
	EXPECT_EQ(reader.Search(kOwn, "x", 10, &hits), B_OK);
	std::vector<HistoryLine> lines;
	EXPECT_EQ(reader.PreviousLines(kOwn, "bob@example.com", "", 5, &lines), B_OK);

	// A block of x characters does not start with the SQLite file header, so Open has to fail,
	// with a message of its own for this case.
	WriteFile(empty, std::string(4096, 'x'));
	HistoryDatabase damaged;
	EXPECT_NE(damaged.Open(empty.c_str(), HistoryDatabase::kReadWrite), B_OK);
	EXPECT_STREQ(damaged.ErrorText().String(), "the history file is damaged");
}

/*
 * Runs one test in two roles. The parent prepares a history folder for each fault and starts the
 * same test again in a child process, passing the file's path and the expected reason through the
 * environment. The child records lines against the fault and checks the event its window gets; the
 * parent then reopens the file and looks for damage.
 */
#include <string>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ChildTest.h"
#include "EventCodes.h"
#include "EventRecorder.h"
#include "FaultSupport.h"
#include "History.h"
#include "HistoryDatabase.h"
#include "TempFolder.h"

namespace {

HistoryLine
Line(int number)
{
	HistoryLine line;
	line.time = History::Now();
	line.kind = HistoryLine::kReceived;
	line.ownAccount = "alice@example.com";
	line.conversation = "faults";
	line.participants = "bob@example.com";
	line.sender = "bob@example.com";
	line.nickname = "Bob";
	line.text = BString("line ") << number;
	return line;
}

} // namespace


// A file locked by another process, a folder that cannot be written and a
// full disk (a file size limit stands in for it): recording goes on without
// waiting, the window is told once with the reason, and nothing crashes.
TEST(HistoryFaults, LockedReadOnlyAndFullDiskAreReportedOnce)
{
	const char* path = getenv("CHIRPA_HISTORY_PATH");
	if (*ChildRole() != '\0' && path != NULL) {
		// The fault must be in place before History opens the file. A failed ASSERT inside the
		// helper only leaves the helper, so the macro is what stops the test here.
		ASSERT_NO_FATAL_FAILURE(TakeWriteFaultRole(8192));
		EventRecorder::Holder window = EventRecorder::Create();
		{
			// Declared after window and in a block of its own, so it is destroyed first and before
			// the child ends.
			History history(path);
			for (int i = 0; i < 20; i++)
				history.Record(Line(i), BMessenger(window.get()));
			EXPECT_FALSE(history.Flush(30000000));
			ASSERT_TRUE(window->WaitFor(kHistoryFailed));
			// A 21st line after the failure was told: it fails too, yet the count below stays at
			// 1.
			history.Record(Line(20), BMessenger(window.get()));
			EXPECT_FALSE(history.Flush(30000000));
			ASSERT_TRUE(window->Sync());
			EXPECT_EQ(window->Count(kHistoryFailed), 1);
			EXPECT_STREQ(window->Events(kHistoryFailed)[0].FindString("error"),
			        getenv("CHIRPA_HISTORY_ERROR"));
		}
		EndChild();
	}
	// A child without a path must not fall through and start children itself.
	if (*ChildRole() != '\0')
		GTEST_SKIP();

	struct Case {
		const char* role;
		const char* error;
	} cases[] = {
		{ "locked", "the history file is in use by another program" },
		{ "read-only", "the history folder cannot be written" },
		{ "disk-full", "the disk is full" },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.role);
		TempFolder base;
		std::string folder = base.path + "/chirpa";
		std::string file = folder + "/history.sqlite";
		sqlite3* holder = NULL;
		if (std::string(test.role) == "read-only") {
			ASSERT_EQ(mkdir(folder.c_str(), 0500), 0);
			if (geteuid() == 0) {
				ASSERT_EQ(chmod(base.path.c_str(), 0755), 0);
				// Mode 0500 admits only the owner, so the folder goes to the user the child
				// switches to; the 0755 above lets that user pass through base.
				ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
			}
		} else {
			// A history with its schema, as the program leaves it.
			HistoryDatabase database;
			ASSERT_EQ(database.Open(file.c_str(), HistoryDatabase::kReadWrite), B_OK);
		}
		if (std::string(test.role) == "locked") {
			ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
			// The open transaction keeps the file locked for as long as the child runs.
			ASSERT_EQ(sqlite3_exec(holder,
			                  "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;"
			                  " INSERT INTO conversations (uid, own_account, first_ms,"
			                  " last_ms) VALUES ('x', 'y', 0, 0)",
			                  NULL, NULL, NULL),
			        SQLITE_OK);
		}
		EXPECT_EQ(RunChild("HistoryFaults.LockedReadOnlyAndFullDiskAreReportedOnce", test.role,
		                  { "CHIRPA_HISTORY_PATH=" + file,
		                          std::string("CHIRPA_HISTORY_ERROR=") + test.error }),
		        kChildPassed);
		if (holder != NULL) {
			// Releases the lock and takes the inserted row back before the file is opened again
			// below.
			sqlite3_exec(holder, "ROLLBACK", NULL, NULL, NULL);
			sqlite3_close(holder);
		}
		// The file that was there is whole.
		if (std::string(test.role) != "read-only") {
			HistoryDatabase database;
			ASSERT_EQ(database.Open(file.c_str(), HistoryDatabase::kReadWrite), B_OK);
			std::vector<HistoryLine> lines;
			EXPECT_EQ(database.AllLines("alice@example.com", &lines), B_OK);
			// None of the child's lines got in, not even some of them.
			EXPECT_TRUE(lines.empty());
		}
	}
}

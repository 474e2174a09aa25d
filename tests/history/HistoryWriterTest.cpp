/*
 * Tests History, which takes lines from any thread through Record and stores them in a database
 * file. Each Record also names a messenger that hears of a failure. The tests record, call Flush
 * to wait for the outcome, and then read the file over a separate connection, so that only what
 * has really been stored counts. They cover order under several threads, a locked file, clearing
 * between two lines, and switching the history off.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "EventCodes.h"
#include "EventRecorder.h"
#include "History.h"
#include "HistoryDatabase.h"
#include "TempFolder.h"

namespace {

const char* const kOwn = "alice@example.com";


HistoryLine
Line(const std::string& conversation, const std::string& text)
{
	HistoryLine line;
	line.time = History::Now();
	line.kind = HistoryLine::kSent;
	line.ownAccount = kOwn;
	line.conversation = conversation.c_str();
	// All conversations made here are with bob, so a single query by contact finds them all.
	line.participants = "bob@example.com";
	line.sender = kOwn;
	line.nickname = "Alice";
	line.text = text.c_str();
	return line;
}


std::vector<std::string>
StoredTexts(const std::string& path)
{
	HistoryDatabase reader;
	std::vector<HistoryLine> lines;
	// If the file cannot be opened the result is empty, just as for an empty history. The callers
	// compare sizes or contents, so a missing file still fails them.
	if (reader.Open(path.c_str(), HistoryDatabase::kReadOnly) == B_OK)
		reader.AllLines(kOwn, &lines);
	std::vector<std::string> texts;
	for (const HistoryLine& line : lines)
		texts.push_back(line.text.String());
	return texts;
}

} // namespace


TEST(HistoryWriter, LinesFromManyThreadsAreStoredOnceEachInTheirOrder)
{
	TempFolder folder;
	std::string path = folder.path + "/history.sqlite";
	History history(path.c_str());
	EventRecorder::Holder window = EventRecorder::Create();
	BMessenger reporter(window.get());

	const int kThreads = 4;
	const int kLines = 500;
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++) {
		// t is captured by value because the loop changes it while the thread runs. The rest is
		// captured by reference and outlives the threads, which are joined below.
		threads.emplace_back([&, t] {
			for (int i = 0; i < kLines; i++) {
				history.Record(
				        Line("c" + std::to_string(t), std::to_string(t) + " " + std::to_string(i)),
				        reporter);
			}
		});
	}
	// Flush comes after the joins, so that all 2000 lines have been handed over before it starts
	// to wait.
	for (std::thread& thread : threads)
		thread.join();
	ASSERT_TRUE(history.Flush(30000000));

	std::vector<std::string> texts = StoredTexts(path);
	ASSERT_EQ(texts.size(), size_t(kThreads * kLines));
	// Threads may interleave freely, but each one's numbers must rise by one from 0. For the text
	// "2 17", next[2] has to be 17 at that moment; a lost, doubled or swapped line breaks this at
	// once.
	std::vector<int> next(kThreads, 0);
	for (const std::string& text : texts) {
		int thread = std::stoi(text.substr(0, text.find(' ')));
		int number = std::stoi(text.substr(text.find(' ') + 1));
		ASSERT_EQ(number, next[thread]) << text;
		next[thread]++;
	}
	std::vector<HistoryDatabase::Conversation> conversations;
	ASSERT_EQ(history.Conversations(kOwn, "bob@example.com", &conversations), B_OK);
	EXPECT_EQ(conversations.size(), size_t(kThreads));
	// Sync comes before the count, so that a failure message already on its way would be counted.
	ASSERT_TRUE(window->Sync());
	EXPECT_EQ(window->Count(kHistoryFailed), 0);
}


// Another connection holds the write lock: recording goes on without waiting,
// each window hears of the failure once, and the lines go in when the lock
// is gone.
TEST(HistoryWriter, ALockedFileIsReportedOnceAndTheLinesGoInLater)
{
	TempFolder folder;
	std::string path = folder.path + "/history.sqlite";
	History history(path.c_str());
	EventRecorder::Holder first = EventRecorder::Create();
	EventRecorder::Holder second = EventRecorder::Create();
	// Stored before the lock is taken, so the file already exists when the raw connection opens
	// it.
	history.Record(Line("c1", "before the lock"), BMessenger(first.get()));
	ASSERT_TRUE(history.Flush(30000000));

	sqlite3* other = nullptr;
	ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
	ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
	for (int i = 0; i < 50; i++) {
		history.Record(Line("c1", "first " + std::to_string(i)), BMessenger(first.get()));
		history.Record(Line("c2", "second " + std::to_string(i)), BMessenger(second.get()));
	}
	EXPECT_FALSE(history.Flush(30000000));
	ASSERT_TRUE(first->WaitFor(kHistoryFailed));
	ASSERT_TRUE(second->WaitFor(kHistoryFailed));
	EXPECT_STREQ(first->Events(kHistoryFailed)[0].FindString("error"),
	        "the history file is in use by another program");
	// A second failed try tells nobody again.
	EXPECT_FALSE(history.Flush(30000000));

	// Ending the transaction releases the lock, so the next Flush can store the lines that were
	// kept waiting.
	sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
	sqlite3_close(other);
	ASSERT_TRUE(history.Flush(30000000));
	std::vector<std::string> texts = StoredTexts(path);
	// One line from before the lock and 50 from each window. The windows took turns, so "first i"
	// is at 1 + 2i and "second i" at 2 + 2i, which puts "second 49" at 100.
	ASSERT_EQ(texts.size(), 101u);
	EXPECT_EQ(texts[1], "first 0");
	EXPECT_EQ(texts[2], "second 0");
	EXPECT_EQ(texts[100], "second 49");
	ASSERT_TRUE(first->Sync());
	ASSERT_TRUE(second->Sync());
	// One message for each window, in spite of 50 waiting lines and two failed flushes.
	EXPECT_EQ(first->Count(kHistoryFailed), 1);
	EXPECT_EQ(second->Count(kHistoryFailed), 1);
}


TEST(HistoryWriter, ClearingComesAfterTheLinesBeforeItAndIsAnswered)
{
	TempFolder folder;
	std::string path = folder.path + "/history.sqlite";
	History history(path.c_str());
	EventRecorder::Holder window = EventRecorder::Create();
	history.Record(Line("c1", "old line"), BMessenger(window.get()));
	// Clear keeps its place among the recorded lines: it removes the one before it and must not
	// touch the one recorded right after it.
	history.Clear(kOwn, nullptr, BMessenger(window.get()));
	history.Record(Line("c2", "new line"), BMessenger(window.get()));
	ASSERT_TRUE(window->WaitFor(kHistoryCleared));
	// Starts as an error, so an answer without a status field fails the test.
	int32 status = B_ERROR;
	window->Events(kHistoryCleared)[0].FindInt32("status", &status);
	EXPECT_EQ(status, B_OK);
	ASSERT_TRUE(history.Flush(30000000));
	EXPECT_EQ(StoredTexts(path), std::vector<std::string> { "new line" });
}


TEST(History, TurnedOffItNeitherWritesNorReads)
{
	TempFolder folder;
	std::string path = folder.path + "/history.sqlite";
	{
		// The inner block destroys this object before the file is looked for, so a write on
		// destruction would be noticed as well.
		History history(path.c_str());
		history.SetEnabled(false);
		history.Record(Line("c1", "not kept"), BMessenger());
		ASSERT_TRUE(history.Flush(30000000));
	}
	EXPECT_FALSE(std::filesystem::exists(path));

	History history(path.c_str());
	history.Record(Line("c1", "kept"), BMessenger());
	ASSERT_TRUE(history.Flush(30000000));
	std::vector<HistoryLine> lines;
	// c2 is named as the current conversation, so the line in c1 counts as a previous one.
	ASSERT_EQ(history.PreviousLines(kOwn, "bob@example.com", "c2", 5, &lines), B_OK);
	EXPECT_EQ(lines.size(), 1u);
	history.SetEnabled(false);
	ASSERT_EQ(history.PreviousLines(kOwn, "bob@example.com", "c2", 5, &lines), B_OK);
	// The vector held one line from the call before, so the call has to empty it and not just
	// leave it alone.
	EXPECT_TRUE(lines.empty());
}


TEST(History, ConversationIdsAreUnique)
{
	std::vector<std::string> ids;
	for (int i = 0; i < 1000; i++)
		ids.push_back(History::NewConversationId().String());
	// std::unique only finds equal neighbours, so the ids are sorted first. It returns the end
	// when there was nothing to drop.
	std::sort(ids.begin(), ids.end());
	EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

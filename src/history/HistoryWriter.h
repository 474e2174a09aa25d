#ifndef CHIRPA_HISTORY_HISTORYWRITER_H
#define CHIRPA_HISTORY_HISTORYWRITER_H

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <Messenger.h>
#include <String.h>
#include <SupportDefs.h>

#include "HistoryLine.h"

class HistoryDatabase;

// The one thread that writes the history file. Recording only queues the
// line, so the chat and list threads never wait on the disk; the thread
// stores what has queued up in one transaction at most kBatchDelay after the
// first line of a batch. A batch that fails stays queued and is tried again
// kRetryDelay later; the windows whose lines failed are told once each.
class HistoryWriter {
public:
	explicit HistoryWriter(const char* path);
	// Writes what is queued (one try) and ends the thread.
	~HistoryWriter();

	// reporter (a window) gets kHistoryFailed if the line cannot be stored.
	void Record(const HistoryLine& line, const BMessenger& reporter);
	// After the lines recorded before it: removes ownAccount's lines (only
	// those with contact, when not empty) and posts kHistoryCleared to replyTo.
	void Clear(const char* ownAccount, const char* contact, const BMessenger& replyTo);
	// Waits at most timeout (microseconds) until everything asked before is
	// done; false when it is not (a write failed, or time ran out).
	bool Flush(bigtime_t timeout);

	static constexpr bigtime_t kBatchDelay = 50000;
	static constexpr bigtime_t kRetryDelay = 1000000;
	// Lines kept while the file cannot be written; older ones go beyond it.
	static constexpr size_t kMaxQueued = 100000;

	HistoryWriter(const HistoryWriter&) = delete;
	HistoryWriter& operator=(const HistoryWriter&) = delete;

private:
	struct Task {
		bool clear = false;
		HistoryLine line; // the line, or the account to clear
		BString contact; // the contact to clear; empty for all
		BMessenger target; // who hears of a failure or of the clearing's end
	};

	void _Run();
	bool _Write(std::vector<Task>& batch);
	void _Clear(const Task& task);
	bool _Opened();
	void _Report(const std::vector<Task>& batch, const BString& error);

	BString path;
	HistoryDatabase* database; // owned; used by the writer thread only

	std::mutex queueLock; // guards the members down to the thread
	std::condition_variable queueChanged;
	std::condition_variable progress;
	std::deque<Task> queue;
	uint64 asked; // tasks queued so far
	uint64 done; // tasks done (or dropped) so far
	bool flushing; // someone waits: no lingering for a batch
	bool stopping;
	bool failing; // the last write failed
	uint64 attempts; // writes tried so far

	std::set<int32> told; // writer thread only: reporters told of a failure
	std::thread thread;
};

#endif // CHIRPA_HISTORY_HISTORYWRITER_H

/*
 * Queues history lines and clear requests from other threads and carries them out on a single
 * writer thread, in the order queued. Record and Clear append a task under queueLock and wake
 * _Run, which takes a batch, releases the lock for the database work, then takes it again to
 * update the counters. Flush compares those counters, asked and done, to learn when earlier tasks
 * are finished. The destructor lets the queue drain before it joins the thread.
 */
#include <chrono>

#include <Message.h>

#include "EventCodes.h"
#include "HistoryDatabase.h"
#include "HistoryWriter.h"

namespace {

// The longest batch: past it, a transaction is written at once.
const size_t kMaxBatch = 2000;

} // namespace


HistoryWriter::HistoryWriter(const char* path)
    : path(path)
    , database(new HistoryDatabase())
    , asked(0)
    , done(0)
    , flushing(false)
    , stopping(false)
    , failing(false)
    , attempts(0)
{
	// Started in the body, once the members that _Run reads have been initialized.
	thread = std::thread(&HistoryWriter::_Run, this);
}


HistoryWriter::~HistoryWriter()
{
	{
		std::lock_guard<std::mutex> lock(queueLock);
		stopping = true;
	}
	queueChanged.notify_all();
	// The writer thread uses database until it ends, so the join must come before the delete.
	thread.join();
	delete database;
}


void
HistoryWriter::Record(const HistoryLine& line, const BMessenger& reporter)
{
	{
		std::lock_guard<std::mutex> lock(queueLock);
		if (stopping)
			return;
		Task task;
		task.line = line;
		task.target = reporter;
		queue.push_back(task);
		asked++;
		// While the file cannot be written, memory stays bounded; those
		// waiting were told that history is not being saved.
		while (queue.size() > kMaxQueued && !queue.front().clear) {
			// A dropped line counts as done, or a Flush waiting for it could not reach its target.
			queue.pop_front();
			done++;
		}
	}
	queueChanged.notify_one();
}


void
HistoryWriter::Clear(const char* ownAccount, const char* contact, const BMessenger& replyTo)
{
	{
		std::lock_guard<std::mutex> lock(queueLock);
		Task task;
		task.clear = true;
		task.line.ownAccount = ownAccount;
		task.contact = contact != nullptr ? contact : "";
		task.target = replyTo;
		queue.push_back(task);
		asked++;
	}
	queueChanged.notify_one();
}


bool
HistoryWriter::Flush(bigtime_t timeout)
{
	std::unique_lock<std::mutex> lock(queueLock);
	// Tasks queued later do not prolong the wait: with asked at 7 and done at 4, it ends once done
	// reaches 7. As failing may stem from an earlier batch, attempts must also have grown.
	uint64 target = asked;
	uint64 before = attempts;
	flushing = true;
	queueChanged.notify_one();
	// A write that fails after this call ends the wait too.
	bool reached = progress.wait_for(lock, std::chrono::microseconds(timeout),
	        [&] { return done >= target || (failing && attempts > before); });
	flushing = false;
	return reached && done >= target;
}


void
HistoryWriter::_Run()
{
	std::unique_lock<std::mutex> lock(queueLock);
	while (true) {
		queueChanged.wait(lock, [&] { return stopping || !queue.empty(); });
		// With an empty queue the wait ends only on stopping, so queued tasks are handled before
		// the thread leaves.
		if (queue.empty())
			break;
		if (!stopping && !flushing && !queue.front().clear) {
			// Lines that arrive together go in one transaction.
			queueChanged.wait_for(lock, std::chrono::microseconds(kBatchDelay),
			        [&] { return stopping || flushing || queue.size() >= kMaxBatch; });
		}

		std::vector<Task> batch;
		if (queue.front().clear) {
			batch.push_back(queue.front());
			queue.pop_front();
		} else {
			// A batch ends before a clear request, so line, line, clear, line makes three batches
			// and the last line survives the clearing.
			while (!queue.empty() && !queue.front().clear && batch.size() < kMaxBatch) {
				batch.push_back(queue.front());
				queue.pop_front();
			}
		}
		// Read before unlocking: if stopping is set during the write, a failed batch is requeued
		// and gets one more try.
		bool lastTry = stopping;
		lock.unlock();

		bool written;
		if (batch.front().clear) {
			_Clear(batch.front());
			// A failed clearing is reported to its target and not retried.
			written = true;
		} else {
			written = _Write(batch);
		}

		lock.lock();
		failing = !written;
		attempts++;
		if (written || lastTry) {
			done += batch.size();
			progress.notify_all();
			continue;
		}
		// Tried again later, before anything queued after it.
		queue.insert(queue.begin(), batch.begin(), batch.end());
		progress.notify_all();
		// New lines do not shorten this pause; only stopping does.
		queueChanged.wait_for(
		        lock, std::chrono::microseconds(kRetryDelay), [&] { return stopping; });
	}
	// Ending: everything left has had its last try.
	done = asked;
	progress.notify_all();
}


bool
HistoryWriter::_Write(std::vector<Task>& batch)
{
	std::vector<HistoryLine> lines;
	lines.reserve(batch.size());
	for (const Task& task : batch)
		lines.push_back(task.line);
	if (_Opened() && database->Insert(lines) == B_OK)
		return true;
	_Report(batch, database->ErrorText());
	// A connection that failed is opened afresh for the next try.
	database->Close();
	return false;
}


void
HistoryWriter::_Clear(const Task& task)
{
	status_t status = B_ERROR;
	if (_Opened()) {
		status = database->Clear(task.line.ownAccount.String(),
		        task.contact.IsEmpty() ? nullptr : task.contact.String());
	}
	BMessage reply(kHistoryCleared);
	reply.AddInt32("status", status);
	if (status != B_OK) {
		reply.AddString("error", database->ErrorText());
		database->Close();
	}
	task.target.SendMessage(&reply);
}


bool
HistoryWriter::_Opened()
{
	return database->IsOpen() || database->Open(path.String(), HistoryDatabase::kReadWrite) == B_OK;
}


void
HistoryWriter::_Report(const std::vector<Task>& batch, const BString& error)
{
	for (const Task& task : batch) {
		int32 token = task.target.Token();
		// An invalid target is skipped before its token is noted.
		if (!task.target.IsValid() || !told.insert(token).second)
			continue;
		BMessage report(kHistoryFailed);
		report.AddString("error", error);
		task.target.SendMessage(&report);
	}
}

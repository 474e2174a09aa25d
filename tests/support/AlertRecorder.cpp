/*
 * Present() appends each alert to a list under one mutex and wakes WaitFor(), which sleeps until
 * the list is long enough.
 */
#include "AlertRecorder.h"

#include <OS.h>


AlertRecorder::AlertRecorder(int32 answer)
    : answer(answer)
    , previous(BAlert::Presenter())
{
	BAlert::SetPresenter(this);
}


AlertRecorder::~AlertRecorder()
{
	// Nested recorders must end in reverse order, or this reinstalls one already destroyed.
	BAlert::SetPresenter(previous);
}


int32
AlertRecorder::Present(const BAlert& alert, bool synchronous)
{
	Alert record { alert.Title(), alert.Text(), alert.ButtonLabel(0), alert.CountButtons(),
		alert.ButtonWidth(), alert.Type(), synchronous };
	std::lock_guard<std::mutex> lock(alertsLock);
	alerts.push_back(record);
	arrived.notify_all();
	// Read while the lock is held, so SetAnswer() cannot change it midway.
	return answer;
}


void
AlertRecorder::SetAnswer(int32 newAnswer)
{
	std::lock_guard<std::mutex> lock(alertsLock);
	answer = newAnswer;
}


std::vector<AlertRecorder::Alert>
AlertRecorder::Alerts() const
{
	std::lock_guard<std::mutex> lock(alertsLock);
	return alerts;
}


int32
AlertRecorder::Count() const
{
	std::lock_guard<std::mutex> lock(alertsLock);
	return static_cast<int32>(alerts.size());
}


bool
AlertRecorder::WaitFor(int32 count, std::chrono::milliseconds limit) const
{
	// A test may wait while holding the GUI lock; the hooks give it up.
	BBlockingWait wait;
	std::unique_lock<std::mutex> lock(alertsLock);
	// Counts from construction: with two alerts recorded, WaitFor(2) returns at once and
	// WaitFor(3) waits for one more.
	return arrived.wait_for(
	        lock, limit, [&] { return static_cast<int32>(alerts.size()) >= count; });
}

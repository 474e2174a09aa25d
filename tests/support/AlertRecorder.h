#ifndef CHIRPA_SUPPORT_ALERTRECORDER_H
#define CHIRPA_SUPPORT_ALERTRECORDER_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <Alert.h>
#include <String.h>

// Stands in for the alert presenter while it lives: records every alert and
// answers synchronous ones with a chosen button. The presenter that was in
// place is put back on destruction. Safe to use from any thread.
class AlertRecorder : public BAlertPresenter {
public:
	struct Alert {
		BString title;
		BString text;
		BString button; // the first button's label
		int32 buttonCount;
		button_width width;
		alert_type type;
		bool synchronous;
	};

	explicit AlertRecorder(int32 answer = 0);
	~AlertRecorder() override;

	int32 Present(const BAlert& alert, bool synchronous) override;

	void SetAnswer(int32 answer);
	std::vector<Alert> Alerts() const;
	int32 Count() const;
	// Waits until at least count alerts have arrived; false when limit passes
	// first. A bound against hangs, not a measure of speed.
	bool WaitFor(int32 count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

	AlertRecorder(const AlertRecorder&) = delete;
	AlertRecorder& operator=(const AlertRecorder&) = delete;

private:
	mutable std::mutex alertsLock;
	mutable std::condition_variable arrived;
	std::vector<Alert> alerts;
	int32 answer;
	BAlertPresenter* previous; // not owned; restored on destruction
};

#endif // CHIRPA_SUPPORT_ALERTRECORDER_H

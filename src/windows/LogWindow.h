#ifndef CHIRPA_WINDOWS_LOGWINDOW_H
#define CHIRPA_WINDOWS_LOGWINDOW_H

#include <String.h>
#include <Window.h>

class BListView;
class Observable;

// The protocol text one or more sessions exchange with their servers, one row
// per line written or read. It only shows; it sends nothing.
class LogWindow : public BWindow {
public:
	LogWindow(Observable* session);
	virtual ~LogWindow() override;

	virtual void MessageReceived(BMessage* message) override;

	// The lines shown, each as it was written or read.
	int32 CountLines() const;
	BString LineAt(int32 index) const;

private:
	BListView* loglist; // the rows are BStringItems, owned by this window
};

#endif // CHIRPA_WINDOWS_LOGWINDOW_H

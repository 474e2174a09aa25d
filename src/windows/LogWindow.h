#ifndef CHIRPA_WINDOWS_LOGWINDOW_H
#define CHIRPA_WINDOWS_LOGWINDOW_H

#include <String.h>
#include <Window.h>

class BListView;
class MsnSession;

// The protocol text one or more sessions exchange with their servers, one row
// per line written or read from the moment it watches them. It only shows; it
// sends nothing.
class LogWindow : public BWindow {
public:
	// Watches session's log (when not NULL).
	LogWindow(MsnSession* session);
	virtual ~LogWindow() override;

	virtual void MessageReceived(BMessage* message) override;

	// The lines shown, each as it was written or read.
	int32 CountLines() const;
	BString LineAt(int32 index) const;

private:
	BListView* loglist; // the rows are BStringItems, owned by this window
};

#endif // CHIRPA_WINDOWS_LOGWINDOW_H

#ifndef CHIRPA_WINDOWS_CONTACTADDNOTIFYWINDOW_H
#define CHIRPA_WINDOWS_CONTACTADDNOTIFYWINDOW_H

#include <String.h>
#include <Window.h>

class BCheckBox;
class BRadioButton;
class MsnMainSession;
class MsnMainSessionData;

// Someone has put the user on his list: may that person see the user's
// status, and should he be added to the user's own list? The answers are
// sent whenever the dialog is asked to close.
class ContactAddNotifyWindow : public BWindow {
public:
	ContactAddNotifyWindow(BString acc, MsnMainSession* session, MsnMainSessionData* data);
	virtual ~ContactAddNotifyWindow() override;

	virtual bool QuitRequested() override;

private:
	BString account;
	BRadioButton* radio1;
	BRadioButton* radio2;
	BCheckBox* checkbox;
	MsnMainSession* msnMainSession; // not owned; lives as long as the contact list window
};

#endif // CHIRPA_WINDOWS_CONTACTADDNOTIFYWINDOW_H

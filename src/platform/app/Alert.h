#ifndef CHIRPA_APP_ALERT_H
#define CHIRPA_APP_ALERT_H

#include <SupportDefs.h>
#include <String.h>

class BInvoker;

enum button_width {
	B_WIDTH_AS_USUAL,
	B_WIDTH_FROM_WIDEST,
	B_WIDTH_FROM_LABEL,
};

enum alert_type {
	B_EMPTY_ALERT = 0,
	B_INFO_ALERT,
	B_IDEA_ALERT,
	B_WARNING_ALERT,
	B_STOP_ALERT,
};

class BAlertPresenter;

// An alert with up to three buttons. Go() shows it and waits for a button
// (returns its index, or -1 when the application quits first); Go(NULL) shows
// it without waiting (an invoker is not told of the button). Either way the
// alert deletes itself afterwards.
class BAlert {
public:
	BAlert(const char* title, const char* text, const char* button0Label,
		const char* button1Label = NULL, const char* button2Label = NULL,
		button_width width = B_WIDTH_AS_USUAL, alert_type type = B_INFO_ALERT);
	~BAlert();

	int32 Go();
	status_t Go(BInvoker* invoker);

	const char* Title() const;
	const char* Text() const;
	int32 CountButtons() const;
	const char* ButtonLabel(int32 index) const;
	button_width ButtonWidth() const;
	alert_type Type() const;
	// The key that presses a button besides a click (Escape for a cancel
	// button). EscapeButton is the one Escape presses: the button given
	// B_ESCAPE, else one labelled "Cancel", else the only button; -1 for none.
	void SetShortcut(int32 index, char key);
	char Shortcut(int32 index) const;
	int32 EscapeButton() const;

	// Who shows alerts: by default they are written to standard error and
	// answered at once; the interface kit installs its window presenter and
	// tests a recorder. Not owned; NULL puts the standard error one back.
	static void SetPresenter(BAlertPresenter* presenter);
	static BAlertPresenter* Presenter();

private:
	BString title;
	BString text;
	BString labels[3];
	char shortcuts[3] = { 0, 0, 0 };
	int32 buttonCount;
	button_width width;
	alert_type type;
};

class BAlertPresenter {
public:
	virtual ~BAlertPresenter();
	// Shows alert; when synchronous, returns the index of the button pressed
	// (or -1), otherwise returns at once. The alert stays valid until it returns.
	virtual int32 Present(const BAlert& alert, bool synchronous) = 0;
};

#endif // CHIRPA_APP_ALERT_H

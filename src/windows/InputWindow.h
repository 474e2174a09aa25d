#ifndef CHIRPA_WINDOWS_INPUTWINDOW_H
#define CHIRPA_WINDOWS_INPUTWINDOW_H

#include <Messenger.h>
#include <String.h>
#include <Window.h>

class BLooper;
class BMessage;
class BTextControl;

// Asks for one line of text. "Ok" (or Enter) posts the command with the
// text in "Text" to the target and closes; "Cancel" and the close box send
// nothing.
class InputWindow : public BWindow {
public:
	InputWindow(BString title, BString label, BString text, BLooper* target, uint32 command);
	virtual ~InputWindow() override;

	virtual void MessageReceived(BMessage* message) override;

private:
	void _Reply();

	BMessage* message; // owned; the target receives a copy
	BTextControl* textcontrol;

	BMessenger target; // handler's, so a reply to a looper that has gone is dropped
	bool replied; // a second Enter before the window closes sends nothing more
};

#endif // CHIRPA_WINDOWS_INPUTWINDOW_H

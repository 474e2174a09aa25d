/*
 * Asks for one line of text and reports it to another looper as a message. The constructor
 * prepares that message from the caller's command code and shows the window itself. Both buttons
 * send their commands to this window; _Reply() adds the text and sends the message, and Ok and
 * Cancel both end in B_QUIT_REQUESTED.
 */
#include <AppDefs.h>
#include <Button.h>
#include <InterfaceDefs.h>
#include <Looper.h>
#include <Message.h>
#include <TextControl.h>
#include <View.h>

#include "CommandCodes.h"
#include "InputWindow.h"

InputWindow::InputWindow(
        BString title, BString label, BString text, BLooper* target, uint32 command)
    : BWindow(BRect(450, 400, 700, 486), title.String(), B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
            B_ASYNCHRONOUS_CONTROLS | B_NOT_MINIMIZABLE | B_NOT_ZOOMABLE | B_NOT_RESIZABLE,
            B_CURRENT_WORKSPACE)
    , message(new BMessage(command))
    , target(target)
    , replied(false)
{
	BView* view = new BView(Bounds(), "view", B_FOLLOW_ALL, B_WILL_DRAW);
	view->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	AddChild(view);

	BRect frame = Bounds();
	frame.InsetBy(14, 10);
	BString caption = label;
	caption << ":   ";
	textcontrol = new BTextControl(frame, "input", caption.String(), text.String(), NULL,
	        B_FOLLOW_ALL, B_WILL_DRAW | B_NAVIGABLE);

	// frame goes from (14, 10, 236, 76) to (156, 46, 233, 73) for Ok. Moved left by 90 it serves
	// Cancel, which leaves a gap of 13 between the two.
	frame.top += 36;
	frame.left = frame.right - 80;
	frame.right -= 3;
	frame.bottom -= 3;
	BButton* okbutton = new BButton(frame, "ok", "Ok", new BMessage(kInputOk),
	        B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	frame.OffsetBy(-90, 0);
	BButton* cancelbutton = new BButton(frame, "cancel", "Cancel", new BMessage(kInputCancel),
	        B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);

	view->AddChild(textcontrol);
	view->AddChild(okbutton);
	view->AddChild(cancelbutton);
	// Escape means Cancel here, as in an alert.
	AddShortcut(B_ESCAPE, 0, new BMessage(kInputCancel));

	textcontrol->SetDivider(textcontrol->StringWidth(caption.String()));
	okbutton->MakeDefault(true);
	textcontrol->MakeFocus(true);
	// Starts the window's thread, so it stays last, when the controls are complete.
	Show();
}


InputWindow::~InputWindow()
{
	delete message;
}


void
InputWindow::MessageReceived(BMessage* received)
{
	switch (received->what) {
	case kInputOk:
		_Reply();
		break;
	case kInputCancel:
		PostMessage(B_QUIT_REQUESTED);
		break;
	default:
		BWindow::MessageReceived(received);
		break;
	}
}


void
InputWindow::_Reply()
{
	if (replied)
		return;
	// The quit request below queues behind a kInputOk that is already waiting; the flag makes that
	// one do nothing.
	replied = true;
	message->AddString("Text", textcontrol->Text());
	target.SendMessage(message);
	PostMessage(B_QUIT_REQUESTED);
}

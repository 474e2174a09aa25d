/*
 * Builds a small dialog about one account and turns the answers into calls on the session. The
 * constructor presets the controls from the data object, which it does not keep. Ok posts
 * B_QUIT_REQUESTED to the window, so the answers are read and acted on in QuitRequested() and need
 * no message handler of their own.
 */
#include <AppDefs.h>
#include <Button.h>
#include <CheckBox.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <RadioButton.h>
#include <TextView.h>
#include <View.h>

#include "ContactAddNotifyWindow.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"

ContactAddNotifyWindow::ContactAddNotifyWindow(
        BString acc, MsnMainSession* session, MsnMainSessionData* data)
    : BWindow(BRect(450, 200, 740, 314), "Someone has added you to his list", B_TITLED_WINDOW_LOOK,
            B_NORMAL_WINDOW_FEEL,
            B_ASYNCHRONOUS_CONTROLS | B_NOT_MINIMIZABLE | B_NOT_ZOOMABLE | B_NOT_CLOSABLE
                    | B_NOT_RESIZABLE,
            B_CURRENT_WORKSPACE)
    , account(acc)
    , msnMainSession(session)
{
	BView* view = new BView(Bounds(), "view", B_FOLLOW_ALL, B_WILL_DRAW);
	view->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	AddChild(view);

	float width = Bounds().Width();
	BTextView* text = new BTextView(BRect(10, 10, width - 20, 30), "textview",
	        BRect(0, 0, width - 20, 20), B_FOLLOW_LEFT_RIGHT, B_WILL_DRAW);
	radio1 = new BRadioButton(BRect(30, 30, width - 10, 40), "radio1",
	        "Allow this contact to see my status", NULL, B_FOLLOW_LEFT | B_FOLLOW_TOP,
	        B_WILL_DRAW | B_NAVIGABLE);
	radio2 = new BRadioButton(BRect(30, 50, width - 10, 60), "radio2", "Block this contact", NULL,
	        B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	// The window is 290 wide, so the checkbox ends at 210, just short of the Ok button, which
	// starts at 213 and overlaps it in height.
	checkbox = new BCheckBox(BRect(10, 85, width - 80, 95), "checkbox2",
	        "Add this contact to my contactlist", NULL, B_FOLLOW_LEFT | B_FOLLOW_TOP,
	        B_WILL_DRAW | B_NAVIGABLE);
	BButton* button
	        = new BButton(BRect(213, 72, 273, 92), "ok", "Ok", new BMessage(B_QUIT_REQUESTED),
	                B_FOLLOW_LEFT | B_FOLLOW_BOTTOM, B_WILL_DRAW | B_NAVIGABLE);

	view->AddChild(text);
	view->AddChild(radio1);
	view->AddChild(radio2);
	view->AddChild(checkbox);
	view->AddChild(button);

	BString line("Account: ");
	line << account;
	text->SetText(line.String());
	text->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	text->MakeEditable(false);
	text->MakeSelectable(false);
	button->MakeDefault(true);

	// One radio button is switched on here, so QuitRequested() finds an answer even when the user
	// touches nothing. The two exclude each other because they are children of the same view.
	if (data->GetPrivacy())
		radio2->SetValue(B_CONTROL_ON);
	else
		radio1->SetValue(B_CONTROL_ON);
	if (data->GetPolicy())
		checkbox->SetValue(B_CONTROL_ON);
}


ContactAddNotifyWindow::~ContactAddNotifyWindow()
{
}


bool
ContactAddNotifyWindow::QuitRequested()
{
	if (radio1->Value() == B_CONTROL_ON)
		msnMainSession->UnblockContact(account);
	else if (radio2->Value() == B_CONTROL_ON)
		msnMainSession->BlockContact(account);
	// Independent of the choice above: a blocked person can still be added. Left unticked, the box
	// makes no call.
	if (checkbox->Value() == B_CONTROL_ON)
		msnMainSession->AddContact(account);
	return true;
}

/*
 * Runs the sign-in form, from filling it with the saved settings to handing a signed-in session to
 * the contact list window. The buttons send commands to MessageReceived, and the session's events
 * reach the same place because the window subscribes to it. _SignIn disables the controls and
 * starts the attempt; the outcome arrives later as an event that either enables them again or
 * closes the window. The signingIn flag tells a connection lost during an attempt from a late one,
 * and sessionHandedOver decides whether the destructor deletes the session.
 */
#include <Alert.h>
#include <Application.h>
#include <Button.h>
#include <InterfaceDefs.h>
#include <Menu.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <TextControl.h>
#include <TextView.h>
#include <View.h>

#include "CommandCodes.h"
#include "ContactListWindow.h"
#include "EventCodes.h"
#include "LoginWindow.h"
#include "MsnApplication.h"
#include "MsnMainSession.h"
#include "MsnPreferences.h"
#include "StatusTable.h"

LoginWindow::LoginWindow(MsnMainSession* session, MsnPreferences* settings)
    : BWindow(BRect(100, 100, 350, 252), "Login", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
            B_ASYNCHRONOUS_CONTROLS | B_NOT_ZOOMABLE | B_NOT_RESIZABLE, B_CURRENT_WORKSPACE)
    , msnMainSession(session)
    , msnPreferences(settings)
    , signingIn(false)
    , sessionHandedOver(false)
{
	BView* view = new BView(Bounds(), "view", B_FOLLOW_ALL, B_WILL_DRAW);
	view->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	AddChild(view);

	accounttextcontrol = new BTextControl(BRect(10, 20, 235, 25), "account", "Account: ", "", NULL,
	        B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	passwordtextcontrol = new BTextControl(BRect(10, 45, 235, 50), "password", "Password: ", "",
	        NULL, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);

	statusmenu = new BMenu("statusmenu", B_ITEMS_IN_COLUMN);
	const StatusInfo* choices = StatusTable::Choices();
	for (int32 i = 0; i < StatusTable::kChoiceCount; i++) {
		// Label i of Choices() gets command i of kStatusCommands. StatusCode relies on the same
		// pairing to get from the command back to the code, so both tables must keep one order.
		statusItems[i] = new BMenuItem(choices[i].label, new BMessage(kStatusCommands[i]));
		statusmenu->AddItem(statusItems[i]);
	}
	menubar = new BMenuField(BRect(10, 70, 180, 101), "statusmenu", "Status:  ", statusmenu,
	        B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);

	savebutton = new BButton(BRect(72, 111, 170, 136), "save", "Save this settings",
	        new BMessage(kSaveSettingsCommand), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM,
	        B_WILL_DRAW | B_NAVIGABLE);
	loginbutton
	        = new BButton(BRect(178, 111, 234, 136), "login", "Log in", new BMessage(kLoginCommand),
	                B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, B_WILL_DRAW | B_NAVIGABLE);

	view->AddChild(accounttextcontrol);
	view->AddChild(passwordtextcontrol);
	view->AddChild(menubar);
	view->AddChild(savebutton);
	view->AddChild(loginbutton);

	accounttextcontrol->SetAlignment(B_ALIGN_RIGHT, B_ALIGN_LEFT);
	accounttextcontrol->SetDivider(60);
	passwordtextcontrol->SetAlignment(B_ALIGN_RIGHT, B_ALIGN_LEFT);
	passwordtextcontrol->SetDivider(60);
	passwordtextcontrol->TextView()->HideTyping(true);
	menubar->SetAlignment(B_ALIGN_RIGHT);
	menubar->SetDivider(62);
	// The field shows the marked item as its label, and radio mode unmarks the old item when
	// another is chosen, so FindMarked has a single answer.
	statusmenu->SetLabelFromMarked(true);
	statusmenu->SetRadioMode(true);
	loginbutton->MakeDefault(true);

	// Must come before any sign-in, because the outcome reaches this window only as an event it is
	// subscribed to.
	msnMainSession->Subscribe(this);
	LoadPreferences();
	accounttextcontrol->MakeFocus(true);

	BString problem = msnPreferences->TakeReadProblem();
	if (!problem.IsEmpty()) {
		// Posted to the window itself, so that the alert opens from the message loop and not in
		// the middle of construction.
		BMessage notice(kSettingsProblem);
		notice.AddString("text", problem);
		PostMessage(&notice);
	}
}


LoginWindow::~LoginWindow()
{
	// After a successful sign-in _SignedIn has already unsubscribed and the session belongs to the
	// contact list window. Otherwise this window leaves the session's subscribers first and then
	// deletes it.
	if (!sessionHandedOver) {
		msnMainSession->Unsubscribe(this);
		delete msnMainSession;
	}
}


void
LoginWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
	case kLoginCommand:
		_SignIn();
		break;
	case kSaveSettingsCommand:
		_SaveSettings();
		break;
	case kSettingsProblem:
		_ShowSettingsProblem(message);
		break;
	case kAuthenticationFailed:
		_SignInFailed("failed", MsnMainSession::kAuthenticationFailedText, B_STOP_ALERT);
		break;
	case kConnectionLost: {
		// A connection that breaks while signing in fails the attempt like one
		// that never opened; once the outcome is known the event is stale.
		bool reported = false;
		// An event without this field leaves reported false, so the user still gets the alert.
		message->FindBool("reported", &reported);
		if (signingIn && reported) {
			// The session has told the user already.
			signingIn = false;
			_EnableControls();
		} else if (signingIn)
			_SignInFailed("ok", MsnSession::kNoConnectionText, B_INFO_ALERT);
		break;
	}
	case kSignedIn:
		_SignedIn();
		break;
	default:
		BWindow::MessageReceived(message);
		break;
	}
}


// Closing the window ends the whole program. _SignedIn calls Quit() directly, which does not ask
// here, so the handover leaves the program running.
bool
LoginWindow::QuitRequested()
{
	be_app->PostMessage(B_QUIT_REQUESTED);
	return true;
}


void
LoginWindow::LoadPreferences()
{
	accounttextcontrol->SetText(msnPreferences->account.String());
	// Only the default "@domain": the caret goes before the "@", so that
	// the user types just the name.
	if (msnPreferences->account.FindFirst('@') == 0)
		accounttextcontrol->TextView()->Select(0, 0);
	BString password = msnPreferences->Password();
	passwordtextcontrol->SetText(password.String());
	// The text control keeps its own copy, so this one is wiped as soon as it has been passed on.
	password.Wipe();
	// The first choice unless the setting names another.
	const StatusInfo* choices = StatusTable::Choices();
	int32 marked = 0;
	for (int32 i = 0; i < StatusTable::kChoiceCount; i++) {
		if (msnPreferences->initialstatus == choices[i].code) {
			marked = i;
			break;
		}
	}
	statusItems[marked]->SetMarked(true);
}


// Finds the command's index in kStatusCommands and returns the code at that index of Choices(): a
// match at i = 2 gives Choices()[2].code.
BString
LoginWindow::StatusCode(uint32 command)
{
	for (int32 i = 0; i < StatusTable::kChoiceCount; i++) {
		if (kStatusCommands[i] == command)
			return StatusTable::Choices()[i].code;
	}
	return "NLN";
}


void
LoginWindow::_SignIn()
{
	// Everything stays disabled until the outcome is known, so a second attempt cannot be started
	// from the form meanwhile.
	menubar->SetEnabled(false);
	savebutton->SetEnabled(false);
	loginbutton->SetEnabled(false);
	accounttextcontrol->SetEnabled(false);
	passwordtextcontrol->SetEnabled(false);

	// The outcome comes as a message: a connect that fails is a
	// kConnectionLost the window handles like a connection that breaks.
	signingIn = true;
	msnMainSession->SignIn(
	        accounttextcontrol->Text(), passwordtextcontrol->Text(), _MarkedStatus());
}


void
LoginWindow::_SaveSettings()
{
	msnPreferences->account = accounttextcontrol->Text();
	msnPreferences->SetPassword(passwordtextcontrol->Text());
	// With nothing marked the stored status is kept; _MarkedStatus would replace it with its
	// fallback "NLN".
	if (statusmenu->FindMarked() != NULL)
		msnPreferences->initialstatus = _MarkedStatus();
	if (msnPreferences->Save() != B_OK) {
		BAlert* alert = new BAlert("Settings", msnPreferences->SaveProblem().String(), "Ok", NULL,
		        NULL, B_WIDTH_AS_USUAL, B_STOP_ALERT);
		alert->Go();
	}
}


// Not waited for: the window stays usable behind the alert.
void
LoginWindow::_ShowSettingsProblem(BMessage* message)
{
	BString text;
	message->FindString("text", &text);
	BAlert* alert = new BAlert(
	        "Settings", text.String(), "Ok", NULL, NULL, B_WIDTH_AS_USUAL, B_WARNING_ALERT);
	alert->Go(NULL);
}


void
LoginWindow::_SignInFailed(const char* title, const char* text, alert_type type)
{
	// Cleared so that a kConnectionLost following a kAuthenticationFailed is ignored and does not
	// raise a second alert.
	signingIn = false;
	BAlert* alert = new BAlert(title, text, "Ok", NULL, NULL, B_WIDTH_AS_USUAL, type);
	// Go() without an argument returns only when the alert is closed, so the controls come back
	// after that.
	alert->Go();
	_EnableControls();
}


void
LoginWindow::_SignedIn()
{
	signingIn = false;
	// With another kind of application object the cast gives NULL, and the contact list window is
	// made without options and history.
	MsnApplication* application = dynamic_cast<MsnApplication*>(be_app);
	ContactListWindow* window = new ContactListWindow(msnMainSession, msnPreferences,
	        application != NULL ? application->GetChirpaPreferences() : NULL,
	        application != NULL ? application->GetHistory() : NULL);
	window->Show();
	msnMainSession->Unsubscribe(this);
	// Must be set before Quit(), which destroys this window: with the flag still false the
	// destructor would delete the session now in use by the contact list window. Called on the
	// window's own thread, Quit() does not return, so nothing can follow it.
	sessionHandedOver = true;
	Quit();
}


// Counterpart of the disabling in _SignIn: a control disabled there must be enabled here, or it
// stays dead after a failed attempt.
void
LoginWindow::_EnableControls()
{
	savebutton->SetEnabled(true);
	loginbutton->SetEnabled(true);
	accounttextcontrol->SetEnabled(true);
	passwordtextcontrol->SetEnabled(true);
	menubar->SetEnabled(true);
}


BString
LoginWindow::_MarkedStatus() const
{
	// No marked item, or one without a message, counts as "NLN", the same fallback StatusCode
	// uses.
	BMenuItem* marked = statusmenu->FindMarked();
	if (marked == NULL || marked->Message() == NULL)
		return "NLN";
	return StatusCode(marked->Message()->what);
}

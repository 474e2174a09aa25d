/*
 * Creates the objects that last for the whole run, lends them to the windows and tears them down
 * at the end. Each login window gets a session of its own but shares the one settings object.
 * Quitting saves the settings first, and the destructor then frees what is left.
 */
#include <Alert.h>
#include <Message.h>

#include "BenchTrace.h"
#include "ChirpaPreferences.h"
#include "CommandCodes.h"
#include "History.h"
#include "LoginWindow.h"
#include "MsnApplication.h"
#include "MsnMainSession.h"
#include "MsnPreferences.h"


MsnApplication::MsnApplication()
    : BApplication("application/x-vnd.Chirpa")
    , msnPreferences(new MsnPreferences())
    , chirpaPreferences(new ChirpaPreferences())
    , quitRequested(false)
    , history(new History())
    , benchTrace(BenchTrace::Enabled() ? new BenchTrace() : NULL)
{
	history->SetEnabled(chirpaPreferences->GetBool(ChirpaPreferences::kKeepHistory, true));
	// Comes last, since it uses the settings and the trace looper set up above.
	_ShowLoginWindow();
}


MsnApplication::~MsnApplication()
{
	delete history;
	// A running looper is not deleted directly: it must be locked, and Quit() then ends its thread
	// and frees it.
	if (benchTrace != NULL && benchTrace->Lock())
		benchTrace->Quit();
	delete chirpaPreferences;
	delete msnPreferences;
}


// The settings are written here, while an alert can still say that they
// could not be; the record writes them again when it is deleted. Windows
// that quit ask again, which needs no second save.
bool
MsnApplication::QuitRequested()
{
	if (quitRequested)
		return true;
	// Set before the outcome of the save is known, so a failure is reported once and does not keep
	// the program from quitting.
	quitRequested = true;
	if (msnPreferences->Save() != B_OK) {
		BAlert* alert = new BAlert("Settings", msnPreferences->SaveProblem().String(), "Ok", NULL,
		        NULL, B_WIDTH_AS_USUAL, B_STOP_ALERT);
		alert->Go();
	}
	return true;
}


void
MsnApplication::AboutRequested()
{
	BAlert* alert = new BAlert(
	        "Info", AboutText().String(), "OK", NULL, NULL, B_WIDTH_AS_USUAL, B_INFO_ALERT);
	alert->Go(NULL);
}


void
MsnApplication::MessageReceived(BMessage* message)
{
	switch (message->what) {
	case kShowLoginWindow:
		_ShowLoginWindow();
		break;
	default:
		BApplication::MessageReceived(message);
		break;
	}
}


MsnPreferences*
MsnApplication::GetPreferences()
{
	return msnPreferences;
}


ChirpaPreferences*
MsnApplication::GetChirpaPreferences()
{
	return chirpaPreferences;
}


History*
MsnApplication::GetHistory()
{
	return history;
}


BString
MsnApplication::AboutText()
{
	BString text("Chirpa\nVersion: 0.1\n\n");
	text << "The secure connection to Passport uses the OpenSSL library.\n"
	     << "More about OpenSSL: https://www.openssl.org";
	return text;
}


void
MsnApplication::_ShowLoginWindow()
{
	MsnMainSession* session = new MsnMainSession();
	// The trace subscribes before the login window exists, so it is in place when the first
	// sign-in starts.
	if (benchTrace != NULL)
		benchTrace->Watch(session);
	LoginWindow* window = new LoginWindow(session, msnPreferences);
	window->Show();
}

#include <Alert.h>
#include <Message.h>

#include "ChirpaPreferences.h"
#include "CommandCodes.h"
#include "LoginWindow.h"
#include "MsnApplication.h"
#include "MsnMainSession.h"
#include "MsnPreferences.h"


MsnApplication::MsnApplication()
    : BApplication("application/x-vnd.Chirpa")
    , msnPreferences(new MsnPreferences())
    , chirpaPreferences(new ChirpaPreferences())
{
	_ShowLoginWindow();
}


MsnApplication::~MsnApplication()
{
	delete chirpaPreferences;
	delete msnPreferences;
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
	LoginWindow* window = new LoginWindow(new MsnMainSession(), msnPreferences);
	window->Show();
}

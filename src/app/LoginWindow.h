#ifndef CHIRPA_APP_LOGINWINDOW_H
#define CHIRPA_APP_LOGINWINDOW_H

#include <Alert.h>
#include <String.h>
#include <Window.h>

#include "StatusTable.h"

class BButton;
class BMenu;
class BMenuField;
class BMenuItem;
class BTextControl;
class MsnMainSession;
class MsnPreferences;

// Asks for the account, the password and the first status, and signs in with
// one notification session. On success the contact list window takes over the
// session; closing this window ends the program.
class LoginWindow : public BWindow {
public:
	LoginWindow(MsnMainSession* session, MsnPreferences* settings);
	virtual ~LoginWindow() override;

	virtual void MessageReceived(BMessage* message) override;
	virtual bool QuitRequested() override;

	void LoadPreferences();

	// The three-letter code of a status item's command, "NLN" for any other.
	static BString StatusCode(uint32 command);

private:
	void _SignIn();
	void _SaveSettings();
	void _ShowSettingsProblem(BMessage* message);
	void _SignInFailed(const char* title, const char* text, alert_type type);
	void _SignedIn();
	void _EnableControls();
	BString _MarkedStatus() const;

	// Not owned once the contact list window has it; until then this window
	// deletes it, so a session nobody signed in with does not outlive it.
	MsnMainSession* msnMainSession;
	MsnPreferences* msnPreferences; // not owned; the application's settings
	BButton* savebutton;
	BButton* loginbutton;
	BMenu* statusmenu;
	BMenuField* menubar;
	BMenuItem* statusItems[StatusTable::kChoiceCount]; // in the status table's order
	BTextControl* accounttextcontrol;
	BTextControl* passwordtextcontrol;

	bool signingIn; // between 'LgnM' and its outcome
	bool sessionHandedOver; // the contact list window owns msnMainSession
};

#endif // CHIRPA_APP_LOGINWINDOW_H

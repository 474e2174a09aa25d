#ifndef CHIRPA_APP_MSNAPPLICATION_H
#define CHIRPA_APP_MSNAPPLICATION_H

#include <Application.h>
#include <String.h>

class ChirpaPreferences;
class LoginWindow;
class MsnMainSession;
class MsnPreferences;

// The program's application object: it keeps the settings for the whole run
// and opens the first login window.
class MsnApplication : public BApplication {
public:
	MsnApplication();
	virtual ~MsnApplication() override;

	virtual void AboutRequested() override;

	MsnPreferences* GetPreferences();
	// The program's own options ("chirpa-preferences"); safe from any thread.
	ChirpaPreferences* GetChirpaPreferences();

	// The text of the About box.
	static BString AboutText();

private:
	MsnPreferences* msnPreferences; // owned; written to the settings file when deleted
	ChirpaPreferences* chirpaPreferences; // owned; unsaved changes are written when deleted
	MsnMainSession* msnMainSession; // not owned; the first login window signs in with it
	LoginWindow* loginWindow; // not owned; a window deletes itself when it quits
};

#endif // CHIRPA_APP_MSNAPPLICATION_H

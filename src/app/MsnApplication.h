#ifndef CHIRPA_APP_MSNAPPLICATION_H
#define CHIRPA_APP_MSNAPPLICATION_H

#include <Application.h>
#include <String.h>

class BenchTrace;
class ChirpaPreferences;
class History;
class MsnPreferences;

// The program's application object: it keeps the settings for the whole run
// and opens the login windows, the first one at start and one after each
// sign-out.
class MsnApplication : public BApplication {
public:
	MsnApplication();
	virtual ~MsnApplication() override;

	virtual bool QuitRequested() override;
	virtual void AboutRequested() override;
	virtual void MessageReceived(BMessage* message) override;

	MsnPreferences* GetPreferences();
	// The program's own options ("chirpa-preferences"); safe from any thread.
	ChirpaPreferences* GetChirpaPreferences();
	// The conversation history; safe from any thread.
	History* GetHistory();

	// The text of the About box.
	static BString AboutText();

private:
	// A login window on a new notification session, which the window owns.
	void _ShowLoginWindow();

	MsnPreferences* msnPreferences; // owned; written to the settings file when deleted
	ChirpaPreferences* chirpaPreferences; // owned; unsaved changes are written when deleted
	bool quitRequested; // the settings have been saved for the end of the run
	History* history; // owned; its last lines are written when deleted
	BenchTrace* benchTrace; // owned (a running looper); NULL unless the benchmark asks for it
};

#endif // CHIRPA_APP_MSNAPPLICATION_H

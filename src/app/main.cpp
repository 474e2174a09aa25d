/*
 * Starts the program: loads the default window icon, runs the application until it quits, then
 * deletes it.
 */
#include <memory>

#include <Bitmap.h>
#include <OS.h>
#include <TranslationUtils.h>
#include <Window.h>

#include "MsnApplication.h"

namespace {

// resources/chirpa.png, embedded with the other pictures.
const int32 kApplicationIconId = 100;

} // namespace


int
main()
{
	BPrivate::KeepMemoryPrivate();
	MsnApplication* application = new MsnApplication();
	// Held until main returns, so the bitmap outlives the application and its windows.
	std::unique_ptr<BBitmap> icon(BTranslationUtils::GetBitmap('PNG ', kApplicationIconId));
	BWindow::SetDefaultIcon(icon.get());
	application->Run();
	delete application;
	return 0;
}

#ifndef CHIRPA_TESTS_GUIDRIVER_H
#define CHIRPA_TESTS_GUIDRIVER_H

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <AppDefs.h>
#include <Application.h>
#include <Message.h>
#include <OS.h>
#include <String.h>
#include <Window.h>

#include "GuiLock.h"
#include "TestSupport.h"

// Helpers for tests of the program's windows under Xvfb. The application's
// loop must run on the main thread (FLTK shows windows only there), so the
// test body runs on a driver thread of its own and touches a window only
// with the window locked and the GUI lock held, as the window's handlers do.
// Every wait is bounded, as a guard against hangs, not a measure of speed.
namespace GuiDriver {

// Runs app's loop on this thread while body runs on a driver thread; when
// body returns (or fails) the application is asked to quit.
inline void
Run(BApplication& app, const std::function<void()>& body)
{
	std::thread driver([&body] {
		body();
		be_app->PostMessage(B_QUIT_REQUESTED);
	});
	app.Run();
	driver.join();
}


// Runs work on the driver thread with window locked and the GUI lock held,
// as if it were one of the window's handlers. False when the window has gone.
inline bool
With(int32 windowToken, const std::function<void(BWindow*)>& work)
{
	BLooper* looper = BLooper::LockLooper(windowToken);
	BWindow* window = dynamic_cast<BWindow*>(looper);
	if (window == NULL) {
		if (looper != NULL)
			looper->Unlock();
		return false;
	}
	{
		BPrivate::GuiLock lock;
		work(window);
	}
	window->Unlock();
	return true;
}


// Waits until condition holds (checked on the driver thread).
using ::WaitUntil;


// The token of the application's window with that title, or -1 when none
// appears within the limit.
inline int32
WaitForWindow(const char* title, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
	int32 found = -1;
	WaitUntil(
	        [&] {
		        for (int32 i = 0; i < be_app->CountWindows(); i++) {
			        BWindow* window = be_app->WindowAt(i);
			        if (window == NULL)
				        continue;
			        int32 token = window->Token();
			        bool match = false;
			        With(token, [&](BWindow* w) { match = BString(w->Title()) == title; });
			        if (match) {
				        found = token;
				        return true;
			        }
		        }
		        return false;
	        },
	        limit);
	return found;
}


// True once no window with that token lives any more.
inline bool
WaitForWindowGone(int32 token)
{
	return WaitUntil([token] { return !BPrivate::IsLooperRegistered(token); });
}


// Posts a message to the window as its controls would.
inline void
Post(int32 windowToken, uint32 what)
{
	BPrivate::PostToLooper(windowToken, BMessage(what));
}


// Waits until every message posted to the window before the call has been
// handled. False when the window has gone (or did not get there in time).
inline bool
Settle(int32 windowToken)
{
	return BPrivate::SyncLooper(windowToken, 30000000) == B_OK;
}


inline int
Shell(const std::string& command)
{
	return std::system(command.c_str());
}


// The X window of the window with that title, focused, so real key events
// reach it (Xvfb runs no window manager that would do it).
inline bool
Focus(const char* title)
{
	std::string command = std::string("xdotool search --sync --limit 1 --name '^") + title
	        + "$' windowfocus --sync >/dev/null 2>&1";
	return Shell(command) == 0;
}


// Types keys (xdotool key names) into the focused window.
inline bool
Keys(const std::string& keys)
{
	return Shell("xdotool key --delay 20 " + keys + " >/dev/null 2>&1") == 0;
}


inline bool
Type(const std::string& text)
{
	return Shell("xdotool type --delay 20 '" + text + "' >/dev/null 2>&1") == 0;
}


// Saves the window's part of the screen under $CHIRPA_BUILD_DIR/screenshots
// (or ./screenshots) as name.png, after its pending redraws; returns the path.
inline std::string
Screenshot(int32 windowToken, const char* name)
{
	BRect frame;
	With(windowToken, [&](BWindow* window) {
		window->UpdateIfNeeded();
		frame = window->Frame();
	});
	snooze(200000); // the X server composes the last redraw
	const char* build = getenv("CHIRPA_BUILD_DIR");
	std::filesystem::path folder
	        = std::filesystem::path(build != NULL ? build : ".") / "screenshots";
	std::filesystem::create_directories(folder);
	std::string path = (folder / (std::string(name) + ".png")).string();
	char geometry[64];
	snprintf(geometry, sizeof geometry, "%dx%d+%d+%d", int(frame.Width() + 1),
	        int(frame.Height() + 1), int(frame.left), int(frame.top));
	Shell(std::string("import -window root -crop ") + geometry + " +repage '" + path
	        + "' >/dev/null 2>&1");
	return path;
}

} // namespace GuiDriver

#endif // CHIRPA_TESTS_GUIDRIVER_H

#ifndef CHIRPA_INTERFACE_WINDOWPRIVATE_H
#define CHIRPA_INTERFACE_WINDOWPRIVATE_H

// Layer-private: the state behind a BWindow. Guarded by the GUI lock, except
// the FLTK window itself, which only the main thread creates, changes and
// destroys.

#include <memory>
#include <unordered_map>
#include <vector>

#include <Message.h>
#include <String.h>
#include <Window.h>

namespace BPrivate {
class WindowShell;
}

struct BWindow::Private {
	BWindow* window; // not owned; the window this belongs to
	BPrivate::WindowShell* shell = nullptr; // owned; made and destroyed on the main thread
	BView* top = nullptr; // owned; the root of the window's views
	BString title;
	BRect frame; // screen coordinates of the content area
	window_type type = B_UNTYPED_WINDOW;
	window_look look = B_TITLED_WINDOW_LOOK;
	window_feel feel = B_NORMAL_WINDOW_FEEL;
	uint32 flags = 0;
	uint32 workspaces = B_CURRENT_WORKSPACE;
	float minWidth = 0;
	float maxWidth = 32766;
	float minHeight = 0;
	float maxHeight = 32766;
	bool hidden = true;
	bool active = false;
	bool started = false;
	bool urgent = false;
	BButton* defaultButton = nullptr; // not owned
	BView* focus = nullptr; // not owned; the view last made focus
	std::unordered_map<int32, BView*> views; // not owned; attached views by token
	struct Shortcut {
		uint32 key;
		uint32 modifiers;
		std::unique_ptr<BMessage> message;
	};
	std::vector<Shortcut> shortcuts;

	static void AddView(BWindow* window, BView* view);
	static void RemoveView(BWindow* window, BView* view);
	static void SetFocus(BWindow* window, BView* view, bool focus);
	// Enter presses the window's default button when it has an enabled one;
	// true when it did.
	static bool PressDefaultButton(BWindow* window);
	// Main thread, from FLTK: posts the message of the shortcut for key and
	// the current modifiers; false when there is none.
	bool PostShortcut(uint32 key);

	// Main thread: makes the FLTK window, and applies size limits and flags.
	void CreateShell();
	void ApplySizeRange();
	// Main thread, right after the FLTK window is shown: the hints FLTK does
	// not set.
	void ShellShown();
	// Main thread, from FLTK: the FLTK window has a new position or size.
	void ShellChanged(bool moved, bool sized);
	// Runs step on the main thread (waiting, with the GUI lock released)
	// with the FLTK window, when there is one.
	template<typename Step> void OnShell(Step step);
};

#endif // CHIRPA_INTERFACE_WINDOWPRIVATE_H

/*
 * Tells the X window manager how to treat a window: its allowed functions and decorations, legacy
 * name, urgency, class and icons. SetWindowClass only configures the FLTK window and belongs
 * before it is shown, while the setters that write X properties need the X window and return
 * quietly without one. SetDefaultIcon fills a shared icon list that SetWindowClass reads, so a new
 * icon reaches the windows set up after it.
 */
#include <cstring>
#include <memory>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "GuiLock.h"
#include "WindowHints.h"

namespace {

// The Motif hints as window managers read them: flags saying which of the
// next fields count, then the allowed functions and decorations.
const long kHintsFunctions = 1L << 0;
const long kHintsDecorations = 1L << 1;
// Bit 0 of both fields means "all" in the Motif convention and turns the other bits into
// exceptions, so the bits used here start at 1.
const long kFunctionResize = 1L << 1;
const long kFunctionMove = 1L << 2;
const long kFunctionMinimize = 1L << 3;
const long kFunctionMaximize = 1L << 4;
const long kFunctionClose = 1L << 5;
const long kDecorBorder = 1L << 1;
const long kDecorResizeHandle = 1L << 2;
const long kDecorTitle = 1L << 3;
const long kDecorMenu = 1L << 4;
const long kDecorMinimize = 1L << 5;
const long kDecorMaximize = 1L << 6;


std::vector<std::unique_ptr<Fl_RGB_Image>> icons; // the 48, 32 and 16 pixel ones


Atom
AtomNamed(const char* name)
{
	// False makes the server create the atom when nobody has used the name yet.
	return XInternAtom(fl_display, name, False);
}

} // namespace


void
BPrivate::SetWindowClass(Fl_Window* window)
{
	// FLTK writes WM_CLASS from this: the name as given, then the class with
	// its first letter made capital.
	window->xclass("chirpa");
	// FLTK copies these pictures, so a later SetDefaultIcon can clear the list without harming
	// this window.
	if (!icons.empty()) {
		const Fl_RGB_Image* list[3];
		for (size_t i = 0; i < icons.size() && i < 3; i++)
			list[i] = icons[i].get();
		window->icons(list, int(std::min<size_t>(icons.size(), 3)));
	}
}


void
BPrivate::SetMotifHints(Fl_Window* window, window_look look, uint32 flags)
{
	Window xid = fl_xid(window);
	if (xid == 0)
		return;
	// Starts with everything allowed; the flags then take bits away.
	long functions = kFunctionResize | kFunctionMove | kFunctionMinimize | kFunctionMaximize
	        | kFunctionClose;
	long decorations = kDecorBorder | kDecorResizeHandle | kDecorTitle | kDecorMenu | kDecorMinimize
	        | kDecorMaximize;
	if (flags & B_NOT_CLOSABLE)
		functions &= ~kFunctionClose;
	if (flags & B_NOT_MINIMIZABLE) {
		functions &= ~kFunctionMinimize;
		decorations &= ~kDecorMinimize;
	}
	if (flags & B_NOT_ZOOMABLE) {
		functions &= ~kFunctionMaximize;
		decorations &= ~kDecorMaximize;
	}
	// A window fixed in just one direction keeps its handle. Fixed in both, it also loses
	// maximizing, which would change its size.
	if ((flags & B_NOT_RESIZABLE) || ((flags & B_NOT_H_RESIZABLE) && (flags & B_NOT_V_RESIZABLE))) {
		functions &= ~(kFunctionResize | kFunctionMaximize);
		decorations &= ~(kDecorResizeHandle | kDecorMaximize);
	}
	if (flags & B_NOT_MOVABLE)
		functions &= ~kFunctionMove;
	// The look overrides the decorations worked out above but leaves the allowed functions as they
	// are.
	if (look == B_NO_BORDER_WINDOW_LOOK)
		decorations = 0;
	else if (look == B_BORDERED_WINDOW_LOOK)
		decorations = kDecorBorder;
	// Xlib expects format 32 data as an array of long, even where long has 64 bits. The last two
	// fields are not flagged as valid.
	long hints[5] = { kHintsFunctions | kHintsDecorations, functions, decorations, 0, 0 };
	Atom motif = AtomNamed("_MOTIF_WM_HINTS");
	XChangeProperty(fl_display, xid, motif, motif, 32, PropModeReplace,
	        reinterpret_cast<unsigned char*>(hints), 5);
}


void
BPrivate::SetLegacyName(Fl_Window* window, const char* title)
{
	Window xid = fl_xid(window);
	if (xid == 0 || title == nullptr)
		return;
	char* list[] = { const_cast<char*>(title) };
	XTextProperty property;
	if (Xutf8TextListToTextProperty(fl_display, list, 1, XCompoundTextStyle, &property)
	        != Success) {
		return;
	}
	XSetWMName(fl_display, xid, &property);
	XSetWMIconName(fl_display, xid, &property);
	// Xlib allocated the value; it is freed once both names are set.
	XFree(property.value);
}


void
BPrivate::SetUrgency(Fl_Window* window, bool urgent)
{
	Window xid = fl_xid(window);
	if (xid == 0)
		return;
	// The existing hints are changed and written back so that their other fields survive; a zeroed
	// set serves when there are none.
	XWMHints* hints = XGetWMHints(fl_display, xid);
	XWMHints fresh = {};
	XWMHints* target = hints != nullptr ? hints : &fresh;
	if (urgent)
		target->flags |= XUrgencyHint;
	else
		target->flags &= ~XUrgencyHint;
	XSetWMHints(fl_display, xid, target);
	if (hints != nullptr)
		XFree(hints);

	// The manager changes _NET_WM_STATE of a mapped window on request.
	XEvent event = {};
	event.xclient.type = ClientMessage;
	event.xclient.window = xid;
	event.xclient.message_type = AtomNamed("_NET_WM_STATE");
	event.xclient.format = 32;
	event.xclient.data.l[0] = urgent ? 1 : 0; // add or remove
	event.xclient.data.l[1] = long(AtomNamed("_NET_WM_STATE_DEMANDS_ATTENTION"));
	event.xclient.data.l[3] = 1; // from an application
	// Sent to the root window with the masks a window manager listens on, as changes to the state
	// of a mapped window require.
	XSendEvent(fl_display, DefaultRootWindow(fl_display), False,
	        SubstructureNotifyMask | SubstructureRedirectMask, &event);
	XFlush(fl_display);
}


void
BPrivate::SetDefaultIcon(const uint8* bgra, int width, int height, int bytesPerRow)
{
	if (bgra == nullptr || width <= 0 || height <= 0)
		return;
	// Multiplied as size_t so that large sizes do not overflow int.
	std::vector<uchar> rgba(size_t(width) * size_t(height) * 4);
	for (int y = 0; y < height; y++) {
		const uint8* row = bgra + size_t(y) * size_t(bytesPerRow);
		for (int x = 0; x < width; x++) {
			// The output is tightly packed, while input rows are bytesPerRow apart. Blue and red
			// swap places: 10, 20, 30, 255 becomes 30, 20, 10, 255.
			uchar* out = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
			out[0] = row[x * 4 + 2];
			out[1] = row[x * 4 + 1];
			out[2] = row[x * 4 + 0];
			out[3] = row[x * 4 + 3];
		}
	}
	icons.clear();
	// Only borrows the pixels in rgba, so it must not outlive that vector.
	Fl_RGB_Image full(rgba.data(), width, height, 4);
	for (int size : { 48, 32, 16 }) {
		// copy() makes an image that owns its pixels.
		icons.emplace_back(static_cast<Fl_RGB_Image*>(full.copy(size, size)));
	}
}

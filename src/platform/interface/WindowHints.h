#ifndef CHIRPA_INTERFACE_WINDOWHINTS_H
#define CHIRPA_INTERFACE_WINDOWHINTS_H

// Kit-private: what a window tells the window manager through X properties
// that FLTK 1.3 does not set (or sets in a form that reads wrong). Main
// thread, GUI lock held; the FLTK window must be shown.

#include <SupportDefs.h>

#include <InterfaceDefs.h>

class Fl_Window;

namespace BPrivate {

// WM_CLASS ("chirpa", "Chirpa") for every window; set before any is shown.
void SetWindowClass(Fl_Window* window);
// _MOTIF_WM_HINTS from the Be look and flags: which decorations (close box,
// minimise and zoom buttons, resize handles, title) and actions the manager
// offers.
void SetMotifHints(Fl_Window* window, window_look look, uint32 flags);
// WM_NAME as compound text, so that a manager reading the legacy property
// shows a UTF-8 title right (FLTK writes the UTF-8 bytes as Latin-1).
void SetLegacyName(Fl_Window* window, const char* title);
// The urgency hint (ICCCM) and _NET_WM_STATE_DEMANDS_ATTENTION.
void SetUrgency(Fl_Window* window, bool urgent);
// _NET_WM_ICON for windows shown from now on: 48-pixel (or larger) RGBA
// pixels (blue, green, red, alpha as in B_RGBA32), sent at that size and
// scaled to 32 and 16.
void SetDefaultIcon(const uint8* bgra, int width, int height, int bytesPerRow);

} // namespace BPrivate

#endif // CHIRPA_INTERFACE_WINDOWHINTS_H

#ifndef CHIRPA_INTERFACE_GUILOCK_H
#define CHIRPA_INTERFACE_GUILOCK_H

// Layer-private: the GUI lock and the main loop's wake-up, for the interface
// kit's own files. The program's half never includes this header.

#include <SupportDefs.h>

class BAlertPresenter;

namespace BPrivate {

// FLTK's global lock, counted per thread. A window thread holds one level
// while it dispatches; layer calls from other threads take it for their
// duration; every blocking wait (the kernel's hooks) lets go of all levels
// and takes them back after.
class GuiLock {
public:
	GuiLock();
	~GuiLock();
	GuiLock(const GuiLock&) = delete;
	GuiLock& operator=(const GuiLock&) = delete;
};

void LockGui();
void UnlockGui();
int32 GuiLockDepth();
// Aborts with a message naming where when the calling thread does not hold
// the GUI lock: FLTK must never be touched without it.
void AssertGuiLocked(const char* where);

// Something on screen changed: the main loop is woken (once) when this
// thread lets go of its last level of the GUI lock, so the redraw does not
// wait for an unrelated event.
void NoteDamage();
// Wakes the main loop (at most one wake outstanding).
void WakeMainLoop();

// True on the main thread while FLTK draws a window: the views' drawing
// calls work only then.
bool IsDrawing();
class DrawingScope {
public:
	DrawingScope();
	~DrawingScope();
	DrawingScope(const DrawingScope&) = delete;
	DrawingScope& operator=(const DrawingScope&) = delete;
};

// The FLTK alert presenter; CancelPendingAlerts makes every pending
// synchronous Go return -1 and closes every alert (the application quits).
BAlertPresenter* FltkAlertPresenter();
void CancelPendingAlerts();

// B_OK when the X display can be opened; otherwise B_ERROR after saying so
// on standard error. FLTK would end the process on its own.
status_t CheckDisplay();

// Installs the FLTK event pump, the GUI lock's blocking hooks and the alert
// presenter. The kit registers it with a static initialiser of this file,
// so linking the interface kit is enough; calling it again does nothing.
void InstallInterfaceKit();

} // namespace BPrivate

#endif // CHIRPA_INTERFACE_GUILOCK_H

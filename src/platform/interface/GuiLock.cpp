#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <Alert.h>
#include <Application.h>
#include <OS.h>

#include "FontFallback.h"
#include "GuiLock.h"

namespace {

thread_local int32 depth = 0;
thread_local bool damaged = false;
int drawingDepth = 0; // main thread only, under the GUI lock

// The main loop is woken through a pipe of our own, never through
// Fl::awake: FLTK reads its awake pipe with a blocking read whenever the
// select before said it was readable, and a nested loop (an open menu) may
// have emptied it since, which left the main thread blocked in read() with
// the GUI lock held. Both ends here are non-blocking, and at most one byte
// is outstanding (a flag the reader clears stands for all the wakes).
std::atomic<bool> wakePending { false };
std::atomic<int> wakeWriteFd { -1 }; // set once, when the loop starts


void
DrainWakePipe(FL_SOCKET fd, void*)
{
	char bytes[64];
	while (read(fd, bytes, sizeof(bytes)) > 0) { }
	wakePending = false;
}


int32
ReleaseForWait()
{
	int32 released = depth;
	for (int32 i = 0; i < released; i++)
		Fl::unlock();
	depth = 0;
	if (released > 0 && damaged) {
		damaged = false;
		BPrivate::WakeMainLoop();
	}
	return released;
}


void
ReacquireAfterWait(int32 released)
{
	for (int32 i = 0; i < released; i++)
		Fl::lock();
	depth = released;
}


// FLTK's loop under the application: Fl::wait at lock depth exactly 1
// (deeper, FLTK keeps a level while it waits and every other thread starves).
class FltkPump : public BPrivate::EventPump {
public:
	void Start() override
	{
		if (started)
			return;
		if (BPrivate::CheckDisplay() != B_OK)
			exit(1);
		started = true;
		Fl::lock();
		depth++;
		int wakeFds[2];
		if (pipe2(wakeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
			perror("interface kit: pipe2");
			exit(1);
		}
		Fl::add_fd(wakeFds[0], FL_READ, &DrainWakePipe);
		wakeWriteFd = wakeFds[1];
		Fl::background(216, 216, 216);
		Fl::foreground(0, 0, 0);
		FL_NORMAL_SIZE = 12;
	}


	void Wait() override
	{
		if (depth != 1) {
			fprintf(stderr, "interface kit: the main loop waits at GUI lock depth %d\n",
			        int(depth));
			abort();
		}
		Fl::wait(1e20);
	}


	void Wake() override { BPrivate::WakeMainLoop(); }


	void ApplicationQuitting() override { BPrivate::CancelPendingAlerts(); }

private:
	bool started = false;
};


// Linking any file of the kit that takes the GUI lock links this one, and
// with it the kit's installation before main.
const bool kInstalled = (BPrivate::InstallInterfaceKit(), true);

} // namespace


BPrivate::GuiLock::GuiLock()
{
	LockGui();
}


BPrivate::GuiLock::~GuiLock()
{
	UnlockGui();
}


void
BPrivate::LockGui()
{
	Fl::lock();
	depth++;
}


void
BPrivate::UnlockGui()
{
	if (depth <= 0) {
		fprintf(stderr, "interface kit: GUI lock released more often than taken\n");
		abort();
	}
	depth--;
	Fl::unlock();
	if (depth == 0 && damaged) {
		damaged = false;
		WakeMainLoop();
	}
}


int32
BPrivate::GuiLockDepth()
{
	return depth;
}


void
BPrivate::AssertGuiLocked(const char* where)
{
	if (depth > 0)
		return;
	fprintf(stderr, "interface kit: %s called without the GUI lock\n", where);
	abort();
}


void
BPrivate::NoteDamage()
{
	// The main loop redraws before it waits; other threads wake it once they
	// let go of the lock.
	if (IsMainThread())
		return;
	if (depth > 0)
		damaged = true;
	else
		WakeMainLoop();
}


void
BPrivate::WakeMainLoop()
{
	int fd = wakeWriteFd;
	if (fd < 0 || wakePending.exchange(true))
		return;
	char byte = 1;
	if (write(fd, &byte, 1) != 1)
		wakePending = false;
}


bool
BPrivate::IsDrawing()
{
	return drawingDepth > 0 && depth > 0 && IsMainThread();
}


BPrivate::DrawingScope::DrawingScope()
{
	drawingDepth++;
}


BPrivate::DrawingScope::~DrawingScope()
{
	drawingDepth--;
}


status_t
BPrivate::CheckDisplay()
{
	static int opened = 0; // 1 opened, -1 failed
	if (opened != 0)
		return opened > 0 ? B_OK : B_ERROR;
	if (fl_display != nullptr) {
		opened = 1;
		BPrivate::InstallFontFallback();
		return B_OK;
	}
	const char* name = getenv("DISPLAY");
	// Dead keys and compose sequences need the user's character set and an
	// input method, which FLTK opens only when both are set before the
	// display is. Only the character type: numbers keep the C form.
	setlocale(LC_CTYPE, "");
	XSetLocaleModifiers("");
	Display* display = XOpenDisplay(nullptr);
	if (display == nullptr) {
		if (name == nullptr || *name == '\0') {
			fprintf(stderr,
			        "%s: cannot open the X display: DISPLAY is not set (a graphical session is "
			        "needed)\n",
			        program_invocation_short_name);
		} else {
			fprintf(stderr,
			        "%s: cannot open the X display \"%s\" (a graphical session is needed)\n",
			        program_invocation_short_name, name);
		}
		opened = -1;
		return B_ERROR;
	}
	fl_open_display(display);
	opened = 1;
	BPrivate::InstallFontFallback();
	return B_OK;
}


void
BPrivate::InstallInterfaceKit()
{
	static bool installed = false;
	if (installed)
		return;
	installed = true;
	static FltkPump* pump = new FltkPump;
	SetEventPump(pump);
	set_blocking_hooks(&ReleaseForWait, &ReacquireAfterWait);
	BAlert::SetPresenter(FltkAlertPresenter());
	(void)kInstalled;
}

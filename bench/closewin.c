/* closewin WINDOW: asks the X window WINDOW (a number, as xdotool prints
 * it) to close, as a window manager's close button does (WM_DELETE_WINDOW),
 * and prints the CLOCK_MONOTONIC time it did so in seconds. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <X11/Xlib.h>

int
main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: closewin WINDOW\n");
		return 64;
	}
	Display* display = XOpenDisplay(NULL);
	if (display == NULL) {
		fprintf(stderr, "closewin: no display\n");
		return 1;
	}
	XEvent event;
	memset(&event, 0, sizeof event);
	event.xclient.type = ClientMessage;
	event.xclient.window = (Window) strtoul(argv[1], NULL, 0);
	event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = (long) XInternAtom(display, "WM_DELETE_WINDOW", False);
	event.xclient.data.l[1] = CurrentTime;
	XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
	XFlush(display);
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	printf("%ld.%09ld\n", (long) now.tv_sec, now.tv_nsec);
	return 0;
}

/* mapwait TITLE: prints "ready" once it watches the X server, then, when a
 * top-level window titled TITLE is mapped, the CLOCK_MONOTONIC time of that
 * moment in seconds, and exits. The start-up benchmark uses it instead of
 * polling, which would round the figure to the polling interval. */

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

static int
titled(Display* display, Window window, const char* title)
{
	/* The bytes of WM_NAME whatever its encoding: the program sets it as
	 * COMPOUND_TEXT under a UTF-8 locale, which XFetchName refuses, and a
	 * plain ASCII title reads the same in every encoding. */
	XTextProperty name;
	if (!XGetWMName(display, window, &name) || name.value == NULL)
		return 0;
	int same = name.format == 8 && name.nitems == strlen(title)
	        && memcmp(name.value, title, name.nitems) == 0;
	XFree(name.value);
	return same;
}


int
main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: mapwait TITLE\n");
		return 64;
	}
	Display* display = XOpenDisplay(NULL);
	if (display == NULL) {
		fprintf(stderr, "mapwait: no display\n");
		return 1;
	}
	XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
	XSync(display, False);
	printf("ready\n");
	fflush(stdout);
	for (;;) {
		XEvent event;
		XNextEvent(display, &event);
		if (event.type != MapNotify || !titled(display, event.xmap.window, argv[1]))
			continue;
		struct timespec now;
		clock_gettime(CLOCK_MONOTONIC, &now);
		printf("%ld.%09ld\n", (long) now.tv_sec, now.tv_nsec);
		return 0;
	}
}

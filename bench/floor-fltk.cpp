// The floor of the start-up and memory benchmarks: the least FLTK program
// with one window, the size of the login window, showing one label.
//
// It does before its window maps what the program must do to show its login
// window, and nothing more: the display opened with the user's character
// type and input method (dead keys need both), and its label measured in the
// face and size the program draws in, since the program lays its text fields out from
// their labels' widths before it shows the window.

#include <clocale>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>


int
main(int argc, char** argv)
{
	setlocale(LC_CTYPE, "");
	XSetLocaleModifiers("");
	Display* display = XOpenDisplay(nullptr);
	if (display == nullptr)
		return 1;
	fl_open_display(display);
	Fl::set_font(FL_HELVETICA, " Helvetica");

	const char* text = "Account: ";
	fl_font(FL_HELVETICA, 12);
	int width = int(fl_width(text)) + 4;

	Fl_Double_Window window(100, 100, 251, 153, "Floor");
	Fl_Box label(10, 10, width, 20, text);
	window.end();
	window.show();
	return Fl::run();
}

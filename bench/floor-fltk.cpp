// The floor of the start-up and memory benchmarks: the least FLTK program
// with one window, the size of the login window, showing one label.

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>


int
main(int argc, char** argv)
{
	Fl_Double_Window window(100, 100, 251, 153, "Floor");
	Fl_Box label(10, 10, 231, 20, "Account:");
	window.end();
	window.show();
	return Fl::run();
}

#ifndef CHIRPA_SUPPORT_XTEST_H
#define CHIRPA_SUPPORT_XTEST_H

#include <string>
#include <vector>

// Real input on the test's X server through xdotool, and screenshots.
// Every call runs the tool and waits for it; none of them needs the GUI lock,
// so they are made from a thread of the test while the application's loop
// runs on the main thread. Xvfb alone has no window manager: a window gets
// the keyboard only after Focus, which Type and Key do first; under a window
// manager Focus activates the window (raised and focused, as a click on it
// would), so the manager agrees which window is active.
namespace XTest {

typedef unsigned long WindowId;

// The first top-level window whose title is exactly title, looked for again
// and again until it shows or timeoutSeconds pass; 0 when it never did.
WindowId FindWindow(const std::string& title, double timeoutSeconds = 20);
// Whether a window with that title is mapped now.
bool IsShown(const std::string& title);

bool Focus(WindowId window);
// Asks the window to close as a window manager does for its close box
// (a WM_DELETE_WINDOW message); works with no window manager running.
bool CloseBox(WindowId window);
// Clicks (count times) at x, y inside window with a mouse button (1 left).
bool Click(WindowId window, int x, int y, int count = 1, int button = 1);
// Types UTF-8 text into window, as key presses.
bool Type(WindowId window, const std::string& text);
// Presses keys in xdotool's names, one after the other, separated by blanks
// ("Return", "Tab ctrl+a").
bool Key(WindowId window, const std::string& keys);

// Drops data on window at x, y (window coordinates) as a file manager does
// with the XDND protocol, offering it as text/uri-list; true when the window
// accepted the drop and said it was finished with it.
bool DropUriList(WindowId window, int x, int y, const std::string& uriList);

// Saves the whole screen to $CHIRPA_BUILD_DIR/screenshots/NAME.png (or
// ./screenshots); the path, or "" when it failed.
std::string Screenshot(const std::string& name);

// The colour of the screen's pixel at x, y (as "r,g,b", e.g. "255,0,0"), or
// "" when it could not be read.
std::string PixelAt(int x, int y);

// Waits until a menu or popup (a mapped window the window manager does not
// manage) shows; false when none did within the timeout.
bool WaitForPopup(double timeoutSeconds = 20);
// The popups mapped on the screen now, each as "id@x,y+widthxheight", and how many.
std::vector<std::string> Popups();
int CountPopups();
// Waits until the number of popups is within atLeast..atMost.
bool WaitForPopups(int atLeast, int atMost, double timeoutSeconds = 20);
// Opens the menu at x, y of window (a menu bar's title) and presses keys in
// it, each Right only once the submenu it enters shows; true when the menu
// closed after the last key.
bool ChooseFromMenu(WindowId window, int x, int y, const std::string& keys);

// The screen's pixels in the rectangle, row by row, each 0xRRGGBB; empty
// when they could not be read.
std::vector<unsigned> Grab(int x, int y, int width, int height);

// A rectangle of pixels, row by row, each 0xRRGGBB.
struct Image {
	int width = 0;
	int height = 0;
	std::vector<unsigned> pixels;

	unsigned At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Grab as an Image; empty (0 by 0) when the pixels could not be read.
Image GrabImage(int x, int y, int width, int height);
// The smallest part of image holding every pixel that is not background
// (the ink of a text or a picture); empty when there is none.
Image InkOf(const Image& image, unsigned background);
// Whether part shows somewhere in whole, each channel of each pixel within
// tolerance.
bool Contains(const Image& whole, const Image& part, int tolerance = 0);

// Runs a shell command; true when it exited with 0. output, when given,
// gets what it wrote on standard output.
// A failure is reported on standard error, unless quiet.
bool Run(const std::string& command, std::string* output = nullptr);
bool RunQuietly(const std::string& command, std::string* output, bool quiet);
// Quotes text for the shell.
std::string Quote(const std::string& text);

} // namespace XTest

#endif // CHIRPA_SUPPORT_XTEST_H

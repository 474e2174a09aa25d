#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "XTest.h"

namespace {

std::string
TitlePattern(const std::string& title)
{
	// xdotool matches a regular expression: escape everything but letters
	// and digits, and anchor it.
	std::string pattern = "^";
	for (char c : title) {
		if (!isalnum((unsigned char)c) && !((unsigned char)c & 0x80))
			pattern += '\\';
		pattern += c;
	}
	return pattern + "$";
}


int
IgnoreXError(Display*, XErrorEvent*)
{
	return 0;
}


std::string
Id(XTest::WindowId window)
{
	return std::to_string(window);
}

} // namespace


std::string
XTest::Quote(const std::string& text)
{
	std::string quoted = "'";
	for (char c : text) {
		if (c == '\'')
			quoted += "'\\''";
		else
			quoted += c;
	}
	return quoted + "'";
}


bool
XTest::Run(const std::string& command, std::string* output)
{
	return RunQuietly(command, output, false);
}


bool
XTest::RunQuietly(const std::string& command, std::string* output, bool quiet)
{
	// What the tool says goes with its output, for the message on failure. No
	// tool may wait for ever: a --sync that never sees its event ends here.
	FILE* pipe = popen(("timeout 20 " + command + " 2>&1").c_str(), "r");
	if (pipe == nullptr)
		return false;
	std::string text;
	char buffer[512];
	size_t count;
	while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
		text.append(buffer, count);
	int status = pclose(pipe);
	if (output != nullptr)
		*output = text;
	bool succeeded = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
	if (!succeeded && !quiet)
		fprintf(stderr, "XTest: %s failed: %s\n", command.c_str(), text.c_str());
	return succeeded;
}


XTest::WindowId
XTest::FindWindow(const std::string& title, double timeoutSeconds)
{
	auto deadline = std::chrono::steady_clock::now()
	        + std::chrono::milliseconds(int64_t(timeoutSeconds * 1000));
	std::string command = "xdotool search --onlyvisible --name " + Quote(TitlePattern(title));
	while (true) {
		std::string output;
		if (RunQuietly(command, &output, true)) {
			WindowId window = strtoul(output.c_str(), nullptr, 10);
			if (window != 0)
				return window;
		}
		if (std::chrono::steady_clock::now() >= deadline)
			return 0;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
}


bool
XTest::IsShown(const std::string& title)
{
	return FindWindow(title, 0) != 0;
}


namespace {

// Whether a window manager runs on the display (it names its check window
// on the root window).
bool
ManagerRuns()
{
	Display* display = XOpenDisplay(nullptr);
	if (display == nullptr)
		return false;
	Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
	bool runs = false;
	if (check != None) {
		Atom type = None;
		int format = 0;
		unsigned long count = 0;
		unsigned long left = 0;
		unsigned char* data = nullptr;
		runs = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
		               XA_WINDOW, &type, &format, &count, &left, &data)
		                == Success
		        && type == XA_WINDOW && count == 1;
		if (data != nullptr)
			XFree(data);
	}
	XCloseDisplay(display);
	return runs;
}

} // namespace


bool
XTest::Focus(WindowId window)
{
	// A manager keeps its own idea of the active window: given the focus
	// behind its back, the window may not get the next click (openbox drops
	// a click on a menu bar then). Activated, it is raised and focused as a
	// click on it would do.
	static const bool managed = ManagerRuns();
	if (managed && RunQuietly("xdotool windowactivate --sync " + Id(window), nullptr, true))
		return true;
	return Run("xdotool windowfocus --sync " + Id(window));
}


bool
XTest::Click(WindowId window, int x, int y, int count, int button)
{
	// No --sync: it waits for ever when the pointer is already there, and the
	// server handles the move before the click anyway.
	return Run("xdotool mousemove --window " + Id(window) + " " + std::to_string(x) + " "
	        + std::to_string(y) + " click --repeat " + std::to_string(count) + " --delay 80 "
	        + std::to_string(button));
}


bool
XTest::Type(WindowId window, const std::string& text)
{
	return Focus(window) && Run("xdotool type --delay 20 -- " + Quote(text));
}


bool
XTest::Key(WindowId window, const std::string& keys)
{
	std::string command = "xdotool key --delay 30 --";
	size_t start = 0;
	while (start < keys.size()) {
		size_t end = keys.find(' ', start);
		if (end == std::string::npos)
			end = keys.size();
		if (end > start)
			command += " " + Quote(keys.substr(start, end - start));
		start = end + 1;
	}
	return Focus(window) && Run(command);
}


std::string
XTest::Screenshot(const std::string& name)
{
	const char* build = getenv("CHIRPA_BUILD_DIR");
	std::string folder = std::string(build != nullptr ? build : ".") + "/screenshots";
	std::string path = folder + "/" + name + ".png";
	if (!Run("mkdir -p " + Quote(folder)))
		return "";
	if (!Run("import -window root " + Quote(path)))
		return "";
	return path;
}


std::string
XTest::PixelAt(int x, int y)
{
	std::string output;
	if (!Run("import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y)
	                    + " -depth 8 txt:-",
	            &output)) {
		return "";
	}
	// The line after the header reads "0,0: (r,g,b)  #RRGGBB  name".
	size_t open = output.find(": (");
	size_t close = output.find(')', open);
	if (open == std::string::npos || close == std::string::npos)
		return "";
	return output.substr(open + 3, close - open - 3);
}


bool
XTest::CloseBox(WindowId window)
{
	Display* display = XOpenDisplay(nullptr);
	if (display == nullptr || window == 0) {
		if (display != nullptr)
			XCloseDisplay(display);
		return false;
	}
	XEvent event = {};
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
	event.xclient.data.l[1] = CurrentTime;
	Status sent = XSendEvent(display, window, False, NoEventMask, &event);
	XSync(display, False);
	XCloseDisplay(display);
	return sent != 0;
}


std::vector<unsigned>
XTest::Grab(int x, int y, int width, int height)
{
	std::vector<unsigned> pixels;
	Display* display = XOpenDisplay(nullptr);
	if (display == nullptr)
		return pixels;
	XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width),
	        unsigned(height), AllPlanes, ZPixmap);
	if (image != nullptr) {
		pixels.reserve(size_t(width) * size_t(height));
		for (int row = 0; row < height; row++) {
			for (int column = 0; column < width; column++)
				pixels.push_back(unsigned(XGetPixel(image, column, row)) & 0xFFFFFF);
		}
		XDestroyImage(image);
	}
	XCloseDisplay(display);
	return pixels;
}


XTest::Image
XTest::GrabImage(int x, int y, int width, int height)
{
	Image image;
	image.pixels = Grab(x, y, width, height);
	if (image.pixels.size() == size_t(width) * size_t(height)) {
		image.width = width;
		image.height = height;
	} else
		image.pixels.clear();
	return image;
}


XTest::Image
XTest::InkOf(const Image& image, unsigned background)
{
	int left = image.width;
	int right = -1;
	int top = image.height;
	int bottom = -1;
	for (int y = 0; y < image.height; y++) {
		for (int x = 0; x < image.width; x++) {
			if (image.At(x, y) == background)
				continue;
			left = std::min(left, x);
			right = std::max(right, x);
			top = std::min(top, y);
			bottom = std::max(bottom, y);
		}
	}
	Image ink;
	if (right < 0)
		return ink;
	ink.width = right - left + 1;
	ink.height = bottom - top + 1;
	for (int y = top; y <= bottom; y++) {
		for (int x = left; x <= right; x++)
			ink.pixels.push_back(image.At(x, y));
	}
	return ink;
}


bool
XTest::Contains(const Image& whole, const Image& part, int tolerance)
{
	auto close = [tolerance](unsigned a, unsigned b) {
		for (int shift = 0; shift < 24; shift += 8) {
			int difference = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
			if (std::abs(difference) > tolerance)
				return false;
		}
		return true;
	};
	if (part.width == 0 || part.height == 0)
		return false;
	for (int top = 0; top + part.height <= whole.height; top++) {
		for (int left = 0; left + part.width <= whole.width; left++) {
			bool same = true;
			for (int y = 0; y < part.height && same; y++) {
				for (int x = 0; x < part.width && same; x++)
					same = close(whole.At(left + x, top + y), part.At(x, y));
			}
			if (same)
				return true;
		}
	}
	return false;
}


std::vector<std::string>
XTest::Popups()
{
	std::vector<std::string> popups;
	Display* display = XOpenDisplay(nullptr);
	if (display == nullptr)
		return popups;
	// A window may go between the query and the look at it: Xlib's default
	// handler would end the test for that.
	XSetErrorHandler(IgnoreXError);
	Window root;
	Window parent;
	Window* children = nullptr;
	unsigned count = 0;
	if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
		for (unsigned i = 0; i < count; i++) {
			XWindowAttributes attributes;
			// A window manager keeps one of its own off the screen (openbox's
			// 1x1 at -100, -100): only what can be seen counts.
			if (XGetWindowAttributes(display, children[i], &attributes)
			        && attributes.override_redirect && attributes.map_state == IsViewable
			        && attributes.x + attributes.width > 0
			        && attributes.y + attributes.height > 0) {
				popups.push_back(std::to_string(children[i]) + "@" + std::to_string(attributes.x)
				        + "," + std::to_string(attributes.y) + "+"
				        + std::to_string(attributes.width) + "x"
				        + std::to_string(attributes.height));
			}
		}
		if (children != nullptr)
			XFree(children);
	}
	XCloseDisplay(display);
	return popups;
}


int
XTest::CountPopups()
{
	return int(Popups().size());
}


bool
XTest::WaitForPopups(int atLeast, int atMost, double timeoutSeconds)
{
	auto deadline = std::chrono::steady_clock::now()
	        + std::chrono::milliseconds(int64_t(timeoutSeconds * 1000));
	while (true) {
		int popups = CountPopups();
		if (popups >= atLeast && popups <= atMost)
			return true;
		if (std::chrono::steady_clock::now() >= deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
}


bool
XTest::WaitForPopup(double timeoutSeconds)
{
	return WaitForPopups(1, 1 << 20, timeoutSeconds);
}


bool
XTest::ChooseFromMenu(WindowId window, int x, int y, const std::string& keys)
{
	// FLTK opens a submenu only between two rounds of its event loop: a Right
	// that arrives with the key that reached the submenu's title (a loaded
	// machine) finds no submenu to enter. So the key before a Right is sent
	// once the menu has settled, and the Right once a new submenu shows
	// (a new window, or the old one moved to the new title).
	std::vector<std::string> list;
	for (size_t start = 0; start < keys.size();) {
		size_t end = keys.find(' ', start);
		if (end == std::string::npos)
			end = keys.size();
		if (end > start)
			list.push_back(keys.substr(start, end - start));
		start = end + 1;
	}
	// A click now and then opens nothing on a loaded machine: after a pause
	// well past the slowest menu seen (a few seconds under ThreadSanitizer),
	// it is given once more.
	bool opened = false;
	for (int attempt = 0; attempt < 2 && !opened; attempt++) {
		if (!WaitForPopups(0, 0) || !Focus(window) || !Click(window, x, y))
			break;
		opened = WaitForPopup(15);
		if (!opened)
			fprintf(stderr, "XTest: no menu opened at %d, %d yet\n", x, y);
	}
	if (!opened) {
		fprintf(stderr, "XTest: no menu opened at %d, %d (screen in %s)\n", x, y,
		        Screenshot("menu-failure").c_str());
		return false;
	}
	for (size_t i = 0; i < list.size(); i++) {
		bool beforeRight = i + 1 < list.size() && list[i + 1] == "Right";
		std::vector<std::string> before;
		if (beforeRight) {
			before = Popups();
			// Settled: unchanged for 200 ms; a menu that never settles is
			// given 5 s, after which the Right below waits for its submenu.
			auto settleLimit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
			for (int still = 0; still < 10 && std::chrono::steady_clock::now() < settleLimit;) {
				std::this_thread::sleep_for(std::chrono::milliseconds(20));
				std::vector<std::string> now = Popups();
				still = now == before ? still + 1 : 0;
				before = now;
			}
		}
		if (!Run("xdotool key -- " + Quote(list[i])))
			return false;
		if (beforeRight) {
			auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
			auto submenuShown = [&before] {
				for (const std::string& popup : Popups()) {
					if (std::find(before.begin(), before.end(), popup) == before.end())
						return true;
				}
				return false;
			};
			while (!submenuShown()) {
				if (std::chrono::steady_clock::now() >= deadline) {
					fprintf(stderr, "XTest: no submenu opened in %s\n", keys.c_str());
					return false;
				}
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
			}
		}
	}
	if (WaitForPopups(0, 0))
		return true;
	std::string shown;
	for (const std::string& popup : Popups())
		shown += " " + popup;
	fprintf(stderr, "XTest: the menu stayed open after %s:%s\n", keys.c_str(), shown.c_str());
	return false;
}


namespace {

// The drag source's side of XDND: a window of its own that owns the
// XdndSelection and answers the target's requests for it.
class DragSource {
public:
	DragSource(Display* display, const std::string& data)
	    : display(display)
	    , data(data)
	{
		source = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
		selection = Atom("XdndSelection");
		uriList = Atom("text/uri-list");
		XSetSelectionOwner(display, selection, source, CurrentTime);
	}

	~DragSource() { XDestroyWindow(display, source); }

	::Atom Atom(const char* name) { return XInternAtom(display, name, False); }

	void Send(::Window target, const char* type, long l0, long l1, long l2, long l3, long l4)
	{
		XEvent event = {};
		event.xclient.type = ClientMessage;
		event.xclient.display = display;
		event.xclient.window = target;
		event.xclient.message_type = Atom(type);
		event.xclient.format = 32;
		event.xclient.data.l[0] = l0;
		event.xclient.data.l[1] = l1;
		event.xclient.data.l[2] = l2;
		event.xclient.data.l[3] = l3;
		event.xclient.data.l[4] = l4;
		XSendEvent(display, target, False, NoEventMask, &event);
		XFlush(display);
	}

	// Waits for a client message of type to the source, answering requests
	// for the selection meanwhile; false after the timeout.
	bool WaitFor(const char* type, XEvent* found, double seconds = 10)
	{
		::Atom wanted = Atom(type);
		auto deadline = std::chrono::steady_clock::now()
		        + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
		while (std::chrono::steady_clock::now() < deadline) {
			while (XPending(display) > 0) {
				XEvent event;
				XNextEvent(display, &event);
				if (event.type == SelectionRequest)
					Answer(event.xselectionrequest);
				else if (event.type == ClientMessage && event.xclient.message_type == wanted) {
					*found = event;
					return true;
				}
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		return false;
	}

	::Window source;

private:
	void Answer(const XSelectionRequestEvent& request)
	{
		XEvent reply = {};
		reply.xselection.type = SelectionNotify;
		reply.xselection.display = display;
		reply.xselection.requestor = request.requestor;
		reply.xselection.selection = request.selection;
		reply.xselection.target = request.target;
		reply.xselection.time = request.time;
		reply.xselection.property = None;
		// Whatever text type the target asks for, it gets the list.
		if (request.property != None) {
			XChangeProperty(display, request.requestor, request.property, request.target, 8,
			        PropModeReplace, reinterpret_cast<const unsigned char*>(data.data()),
			        static_cast<int>(data.size()));
			reply.xselection.property = request.property;
		}
		XSendEvent(display, request.requestor, False, NoEventMask, &reply);
		XFlush(display);
	}

	Display* display;
	std::string data;
	::Atom selection;
	::Atom uriList;
};

} // namespace


bool
XTest::DropUriList(WindowId window, int x, int y, const std::string& uriList)
{
	Display* display = XOpenDisplay(nullptr);
	if (display == nullptr)
		return false;
	bool done = false;
	{
		DragSource drag(display, uriList);
		::Window target = static_cast<::Window>(window);
		int rootX = 0;
		int rootY = 0;
		::Window child;
		XTranslateCoordinates(
		        display, target, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
		long version = 5;
		long source = static_cast<long>(drag.source);
		drag.Send(target, "XdndEnter", source, version << 24,
		        static_cast<long>(drag.Atom("text/uri-list")), None, None);
		drag.Send(target, "XdndPosition", source, 0, (long(rootX) << 16) | long(rootY & 0xffff),
		        CurrentTime, static_cast<long>(drag.Atom("XdndActionCopy")));
		XEvent status;
		if (drag.WaitFor("XdndStatus", &status) && (status.xclient.data.l[1] & 1) != 0) {
			drag.Send(target, "XdndDrop", source, 0, CurrentTime, 0, 0);
			XEvent finished;
			done = drag.WaitFor("XdndFinished", &finished);
		} else {
			drag.Send(target, "XdndLeave", source, 0, 0, 0, 0);
		}
	}
	XCloseDisplay(display);
	return done;
}

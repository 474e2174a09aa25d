#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <Alert.h>
#include <Application.h>
#include <Bitmap.h>
#include <FilePanel.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <View.h>
#include <Window.h>

#include "XTest.h"

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const uint32 kPing = 'ping';
const uint32 kShowAlert = 'alrt';
const uint32 kCount = 'cont';
const uint32 kChosen = 'chsn';


// Counts up and lets a thread wait for a count. Waits are bounded as a guard
// against a hang (a failure), never as a measure of speed.
class Signal {
public:
	void Raise()
	{
		std::lock_guard<std::mutex> guard(countLock);
		count++;
		changed.notify_all();
	}


	bool WaitFor(int wanted, int seconds = 30)
	{
		std::unique_lock<std::mutex> guard(countLock);
		return changed.wait_for(
		        guard, std::chrono::seconds(seconds), [&] { return count >= wanted; });
	}

private:
	std::mutex countLock;
	std::condition_variable changed;
	int count = 0;
};


// Draws nothing but remembers, on the main thread, how often it drew and
// what its window's counter said then.
class CountingView : public BView {
public:
	CountingView(BRect frame, const char* name, uint32 mode = B_FOLLOW_ALL)
	    : BView(frame, name, mode, B_WILL_DRAW | B_FRAME_EVENTS)
	{
		SetViewColor(216, 216, 216);
	}


	void Draw(BRect) override
	{
		SetHighColor(0, 0, 200);
		FillRect(BRect(2, 2, 12, 12));
		DrawString("drawn", BPoint(16, 12));
		drawnValue = value.load();
		drawn.Raise();
	}

	std::atomic<int> value { 0 };
	std::atomic<int> drawnValue { -1 };
	Signal drawn;
};


class TestWindow : public BWindow {
public:
	TestWindow(BRect frame, const char* title)
	    : BWindow(frame, title, B_TITLED_WINDOW, B_ASYNCHRONOUS_CONTROLS)
	{
		view = new CountingView(Bounds(), "view");
		AddChild(view);
	}


	void MessageReceived(BMessage* message) override
	{
		switch (message->what) {
		case kPing:
			pinged.Raise();
			break;
		case kCount:
			view->value++;
			view->Invalidate();
			break;
		case kChosen: {
			std::lock_guard<std::mutex> guard(chosenLock);
			chosenPath = message->FindString("path");
			chosen.Raise();
			break;
		}
		case kShowAlert:
			alertResult = (new BAlert(message->FindString("title"), "From a window's handler.",
			                       "Ok", NULL, NULL, B_WIDTH_AS_USUAL, B_STOP_ALERT))
			                      ->Go();
			lastAlertResult = alertResult.load();
			alertDone.Raise();
			break;
		default:
			BWindow::MessageReceived(message);
			break;
		}
	}


	bool QuitRequested() override
	{
		quitAsked++;
		return true;
	}


	void FrameResized(float width, float height) override
	{
		resizedWidth = width;
		resizedHeight = height;
		resized.Raise();
	}

	CountingView* view; // not owned; a child of the window
	Signal pinged;
	Signal alertDone;
	Signal resized;
	Signal chosen;
	std::mutex chosenLock;
	std::string chosenPath; // guarded by chosenLock
	std::atomic<int32> alertResult { -100 };
	std::atomic<float> resizedWidth { 0 };
	std::atomic<float> resizedHeight { 0 };
	static std::atomic<int> quitAsked;
	static std::atomic<int32> lastAlertResult;
};

std::atomic<int> TestWindow::quitAsked { 0 };
std::atomic<int32> TestWindow::lastAlertResult { -100 };


// The loop runs on the main thread; the test's script runs beside it and
// asks the application to quit when it is done.
void
RunWithScript(BApplication& app, const std::function<void()>& script)
{
	std::thread driver([&script] {
		script();
		be_app->PostMessage(B_QUIT_REQUESTED);
	});
	app.Run();
	driver.join();
}


bool
WaitUntilGone(const std::string& title)
{
	for (int i = 0; i < 400 && XTest::IsShown(title); i++)
		snooze(50000);
	return !XTest::IsShown(title);
}


class InterfaceTest : public testing::Test {
protected:
	void SetUp() override
	{
		TestWindow::quitAsked = 0;
		TestWindow::lastAlertResult = -100;
	}

	BApplication app { "application/x-vnd.Chirpa-interface-test" };
};

} // namespace


TEST(Geometry, RectanglesIncludeBothEdges)
{
	struct Case {
		const char* name;
		BRect rect;
		float width;
		float height;
		bool valid;
	};
	for (const Case& test : {
	             Case { "unit", BRect(0, 0, 0, 0), 0, 0, true },
	             Case { "login window", BRect(100, 100, 350, 252), 250, 152, true },
	             Case { "default", BRect(), -1, -1, false },
	     }) {
		SCOPED_TRACE(test.name);
		EXPECT_EQ(test.rect.Width(), test.width);
		EXPECT_EQ(test.rect.Height(), test.height);
		EXPECT_EQ(test.rect.IsValid(), test.valid);
	}
	BRect bounds(0, 0, 250, 86);
	EXPECT_EQ(bounds.InsetByCopy(14, 10), BRect(14, 10, 236, 76));
	EXPECT_EQ(bounds.OffsetToCopy(11, 11), BRect(11, 11, 261, 97));
	EXPECT_TRUE(bounds.Contains(BPoint(250, 86)));
	EXPECT_FALSE(bounds.Contains(BPoint(251, 86)));
	EXPECT_EQ(BRect(0, 0, 10, 10) & BRect(5, 5, 20, 20), BRect(5, 5, 10, 10));
	EXPECT_FALSE(BRect(0, 0, 10, 10).Intersects(BRect(11, 0, 20, 10)));
}


// Children follow their parent's growth edge by edge, by their modes.
TEST_F(InterfaceTest, ViewsFollowTheWindowByTheirResizingModes)
{
	struct Case {
		const char* name;
		uint32 mode;
		BRect expected; // after the window grows from 200x100 to 300x160
	};
	const Case cases[] = {
		{ "left top", B_FOLLOW_LEFT | B_FOLLOW_TOP, BRect(10, 10, 50, 30) },
		{ "none is left top", B_FOLLOW_NONE, BRect(10, 10, 50, 30) },
		{ "right bottom", B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, BRect(110, 70, 150, 90) },
		{ "all", B_FOLLOW_ALL, BRect(10, 10, 150, 90) },
		{ "left right, top", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, BRect(10, 10, 150, 30) },
		{ "centre", B_FOLLOW_H_CENTER | B_FOLLOW_V_CENTER, BRect(60, 40, 100, 60) },
	};
	TestWindow* window = new TestWindow(BRect(100, 100, 300, 200), "Resizing");
	std::vector<BView*> views;
	for (const Case& test : cases) {
		BView* view = new BView(BRect(10, 10, 50, 30), test.name, test.mode, 0);
		views.push_back(view);
		window->AddChild(view);
	}
	window->Show();

	RunWithScript(app, [&] {
		ASSERT_NE(XTest::FindWindow("Resizing"), 0u);
		ASSERT_TRUE(window->Lock());
		window->ResizeTo(300, 160);
		for (size_t i = 0; i < views.size(); i++) {
			SCOPED_TRACE(cases[i].name);
			EXPECT_EQ(views[i]->Frame(), cases[i].expected);
		}
		EXPECT_EQ(window->Bounds(), BRect(0, 0, 300, 160));
		EXPECT_EQ(window->FindView("all"), views[3]);
		window->Unlock();
		// The window's thread hears of it.
		ASSERT_TRUE(window->resized.WaitFor(1));
		EXPECT_EQ(window->resizedWidth, 300);
		EXPECT_EQ(window->resizedHeight, 160);
		XTest::Screenshot("resizing-modes");
	});
	EXPECT_EQ(TestWindow::quitAsked, 1);
}


// One window waits in a synchronous alert from its handler and a plain
// thread in another; the other windows go on handling messages and
// redrawing. Quitting ends the alert still open with -1.
TEST_F(InterfaceTest, WindowsStayResponsiveWhileAlertsWait)
{
	std::vector<TestWindow*> windows;
	std::vector<thread_id> threads;
	for (int i = 0; i < 3; i++) {
		BString title;
		title << "Window " << i;
		windows.push_back(
		        new TestWindow(BRect(50 + 260 * i, 60, 290 + 260 * i, 220), title.String()));
		windows.back()->Show();
		threads.push_back(windows.back()->Thread());
	}
	std::atomic<int32> threadAlertResult { -100 };

	RunWithScript(app, [&] {
		BMessage show(kShowAlert);
		show.AddString("title", "Alert from a window");
		windows[0]->PostMessage(&show);
		std::thread plain([&] {
			threadAlertResult
			        = (new BAlert("Alert from a thread", "From a plain thread.", "Ok"))->Go();
		});
		XTest::WindowId windowAlert = XTest::FindWindow("Alert from a window");
		XTest::WindowId threadAlert = XTest::FindWindow("Alert from a thread");
		EXPECT_NE(windowAlert, 0u);
		EXPECT_NE(threadAlert, 0u);

		for (int round = 1; round <= 3; round++) {
			for (int i = 1; i < 3; i++) {
				windows[i]->PostMessage(kPing);
				windows[i]->PostMessage(kCount);
			}
			for (int i = 1; i < 3; i++) {
				EXPECT_TRUE(windows[i]->pinged.WaitFor(round)) << "window " << i;
				EXPECT_TRUE(windows[i]->view->drawn.WaitFor(round)) << "window " << i;
			}
		}
		XTest::Screenshot("alerts-and-windows");
		// The window with the alert still queues its messages.
		windows[0]->PostMessage(kPing);

		EXPECT_TRUE(XTest::Key(threadAlert, "Return"));
		plain.join();
		EXPECT_EQ(threadAlertResult, 0);
		EXPECT_EQ(TestWindow::lastAlertResult, -100);
	});

	// The quit ended the window's alert, then the window.
	EXPECT_EQ(TestWindow::lastAlertResult, -1);
	EXPECT_EQ(TestWindow::quitAsked, 3);
	// Run returned after every window ended, and joined their threads.
	for (thread_id thread : threads)
		EXPECT_EQ(wait_for_thread(thread, nullptr), B_BAD_THREAD_ID);
}


// Escape does not close a window: it reaches the window's Escape shortcut
// when it has one, and an open menu takes it first. Ctrl+P (a shortcut that
// pings) marks where the keys before it have been handled.
TEST_F(InterfaceTest, EscapeClosesOnlyAMenuOrWhatTheWindowNamesForIt)
{
	TestWindow* window = new TestWindow(BRect(100, 100, 340, 220), "Escape");
	BMenuBar* bar = new BMenuBar(BRect(0, 0, 240, 19), "bar");
	BMenu* menu = new BMenu("File");
	menu->AddItem(new BMenuItem("Nothing", new BMessage('noth')));
	bar->AddItem(menu);
	window->AddChild(bar);
	window->AddShortcut('p', B_COMMAND_KEY, new BMessage(kPing));
	window->Show();
	RunWithScript(app, [&] {
		XTest::WindowId id = XTest::FindWindow("Escape");
		ASSERT_NE(id, 0u);
		ASSERT_TRUE(XTest::Key(id, "Escape ctrl+p"));
		ASSERT_TRUE(window->pinged.WaitFor(1));
		EXPECT_EQ(TestWindow::quitAsked, 0);
		EXPECT_TRUE(XTest::IsShown("Escape"));

		ASSERT_TRUE(window->Lock());
		window->AddShortcut(B_ESCAPE, 0, new BMessage(kCount));
		EXPECT_TRUE(window->HasShortcut(B_ESCAPE, 0));
		window->Unlock();
		// The menu opens on a click; the first Escape closes it alone.
		ASSERT_TRUE(XTest::Click(id, 15, 10));
		ASSERT_TRUE(XTest::WaitForPopup());
		ASSERT_TRUE(XTest::Run("xdotool key --delay 50 Escape ctrl+p"));
		ASSERT_TRUE(window->pinged.WaitFor(2));
		EXPECT_EQ(window->view->value, 0);
		ASSERT_TRUE(XTest::Key(id, "Escape ctrl+p"));
		ASSERT_TRUE(window->pinged.WaitFor(3));
		EXPECT_EQ(window->view->value, 1);
		EXPECT_EQ(TestWindow::quitAsked, 0);
	});
}


TEST_F(InterfaceTest, EscapeInAnAlertPressesItsCancelButton)
{
	struct Case {
		const char* title;
		const char* labels[3];
		char escapeShortcut; // given to button 0 when set
		const char* keys;
		int32 expected;
	};
	const Case cases[] = {
		{ "Only Ok", { "Ok", NULL, NULL }, 0, "Escape", 0 },
		{ "Cancel first", { "Cancel", "Ok", NULL }, 0, "Escape", 0 },
		{ "Shortcut", { "Stay", "Leave", NULL }, B_ESCAPE, "Escape", 0 },
		// Without a cancel button Escape does nothing; Return answers.
		{ "Yes or no", { "Yes", "No", NULL }, 0, "Escape Return", 1 },
	};
	RunWithScript(app, [&] {
		for (const Case& test : cases) {
			SCOPED_TRACE(test.title);
			std::atomic<int32> result { -100 };
			std::thread asker([&] {
				BAlert* alert = new BAlert(
				        test.title, "Escape?", test.labels[0], test.labels[1], test.labels[2]);
				if (test.escapeShortcut != 0)
					alert->SetShortcut(0, test.escapeShortcut);
				result = alert->Go();
			});
			XTest::WindowId id = XTest::FindWindow(test.title);
			EXPECT_NE(id, 0u);
			EXPECT_TRUE(XTest::Key(id, test.keys));
			asker.join();
			EXPECT_EQ(result, test.expected);
		}
	});
}


// What a window manager reads of a window: its class, its icon, a UTF-8
// title in the legacy name too, and the Be flags as the decorations and
// actions it may offer.
TEST_F(InterfaceTest, TheDesktopReadsTheWindowsClassIconTitleAndFlags)
{
	BBitmap icon(BRect(0, 0, 47, 47), B_RGBA32);
	memset(icon.Bits(), 0xC0, size_t(icon.BitsLength()));
	BWindow::SetDefaultIcon(&icon);
	struct Case {
		const char* title;
		uint32 flags;
		const char* functions; // _MOTIF_WM_HINTS as xprop prints it
		const char* decorations;
	};
	// Functions: resize 0x2, move 0x4, minimise 0x8, maximise 0x10, close
	// 0x20. Decorations: border 0x2, handles 0x4, title 0x8, menu 0x10,
	// minimise 0x20, maximise 0x40.
	const Case cases[] = {
		{ "Plain", 0, "0x3e", "0x7e" },
		{ "Zoë 日本語", B_NOT_ZOOMABLE | B_NOT_RESIZABLE, "0x2c", "0x3a" },
		{ "Not closable", B_NOT_CLOSABLE | B_NOT_RESIZABLE, "0xc", "0x3a" },
		{ "Not minimizable", B_NOT_MINIMIZABLE | B_NOT_ZOOMABLE | B_NOT_RESIZABLE, "0x24", "0x1a" },
	};
	std::vector<BWindow*> windows;
	for (const Case& test : cases) {
		windows.push_back(
		        new BWindow(BRect(100, 100, 300, 200), test.title, B_TITLED_WINDOW, test.flags));
		windows.back()->Show();
	}
	RunWithScript(app, [&] {
		for (const Case& test : cases) {
			SCOPED_TRACE(test.title);
			XTest::WindowId id = XTest::FindWindow(test.title);
			ASSERT_NE(id, 0u);
			std::string window = std::to_string(id);
			std::string output;
			ASSERT_TRUE(XTest::Run("xprop -id " + window + " WM_CLASS", &output));
			EXPECT_NE(output.find("\"chirpa\", \"Chirpa\""), std::string::npos) << output;
			ASSERT_TRUE(XTest::Run("env LC_ALL=C.UTF-8 xprop -id " + window + " WM_NAME", &output));
			EXPECT_NE(output.find(std::string("\"") + test.title + "\""), std::string::npos)
			        << output;
			ASSERT_TRUE(XTest::Run("xprop -id " + window + " _NET_WM_ICON", &output));
			for (const char* size : { "(48 x 48)", "(32 x 32)", "(16 x 16)" })
				EXPECT_NE(output.find(size), std::string::npos) << size;
			ASSERT_TRUE(XTest::Run("xprop -id " + window + " _MOTIF_WM_HINTS", &output));
			std::string expected = std::string("= 0x3, ") + test.functions + ", " + test.decorations
			        + ", 0x0, 0x0";
			EXPECT_NE(output.find(expected), std::string::npos) << output;
		}
		// Urgency: the ICCCM hint a task bar flashes for.
		XTest::WindowId plain = XTest::FindWindow("Plain");
		auto urgent = [plain] {
			Display* display = XOpenDisplay(nullptr);
			XWMHints* hints = display != nullptr ? XGetWMHints(display, plain) : nullptr;
			bool set = hints != nullptr && (hints->flags & XUrgencyHint) != 0;
			if (hints != nullptr)
				XFree(hints);
			if (display != nullptr)
				XCloseDisplay(display);
			return set;
		};
		EXPECT_FALSE(urgent());
		ASSERT_TRUE(windows[0]->Lock());
		windows[0]->SetUrgent(true);
		EXPECT_TRUE(windows[0]->IsUrgent());
		windows[0]->Unlock();
		EXPECT_TRUE(urgent());
		ASSERT_TRUE(windows[0]->Lock());
		windows[0]->SetUrgent(false);
		windows[0]->Unlock();
		EXPECT_FALSE(urgent());
	});
}


TEST_F(InterfaceTest, AWindowMadeAndShownOnAnotherThread)
{
	RunWithScript(app, [&] {
		TestWindow* window = new TestWindow(BRect(120, 120, 320, 240), "From a thread");
		window->Show();
		EXPECT_NE(XTest::FindWindow("From a thread"), 0u);
		EXPECT_TRUE(window->view->drawn.WaitFor(1));
		window->PostMessage(kPing);
		EXPECT_TRUE(window->pinged.WaitFor(1));
		// Gone on its own thread; the application joins that thread.
		window->PostMessage(B_QUIT_REQUESTED);
		for (int i = 0; i < 200 && XTest::IsShown("From a thread"); i++)
			snooze(50000);
		EXPECT_FALSE(XTest::IsShown("From a thread"));
	});
	EXPECT_EQ(TestWindow::quitAsked, 1);
	EXPECT_EQ(app.CountWindows(), 0);
}


// A thread posting about a thousand events a second to a window whose
// handler redraws: none is lost and the last one is drawn.
TEST_F(InterfaceTest, APlainThreadFloodsAWindowThatRedraws)
{
	const int kEvents = 2000;
	TestWindow* window = new TestWindow(BRect(200, 200, 400, 300), "Flooded");
	window->Show();
	RunWithScript(app, [&] {
		ASSERT_NE(XTest::FindWindow("Flooded"), 0u);
		BMessenger target(window);
		for (int i = 0; i < kEvents; i++) {
			ASSERT_EQ(target.SendMessage(kCount), B_OK);
			snooze(1000);
		}
		target.SendMessage(kPing);
		ASSERT_TRUE(window->pinged.WaitFor(1));
		EXPECT_EQ(window->view->value, kEvents);
		// The redraw after the last event comes without any further input.
		for (int i = 0; i < 600 && window->view->drawnValue != kEvents; i++)
			snooze(50000);
		EXPECT_EQ(window->view->drawnValue, kEvents);
	});
}


// A synchronous alert on the main thread runs FLTK's loop and the
// main-thread steps, so windows keep being made and shown meanwhile.
TEST_F(InterfaceTest, AnAlertOnTheMainThreadKeepsTheStepsGoing)
{
	int32 result = -100;
	std::atomic<bool> alertShown { false };
	std::thread script([&] {
		EXPECT_NE(XTest::FindWindow("Without waiting"), 0u);
		ASSERT_NE(XTest::FindWindow("Main thread alert"), 0u);
		alertShown = true;
		TestWindow* window = new TestWindow(BRect(300, 300, 500, 400), "Made meanwhile");
		window->Show();
		EXPECT_NE(XTest::FindWindow("Made meanwhile"), 0u);
		XTest::Key(XTest::FindWindow("Main thread alert"), "Return");
	});
	// Go(NULL) returns at once; the synchronous one after it waits.
	EXPECT_EQ((new BAlert("Without waiting", "Left open.", "OK"))->Go(NULL), B_OK);
	result = (new BAlert("Main thread alert", "Shown before the loop runs.", "Ok"))->Go();
	script.join();
	EXPECT_TRUE(alertShown);
	EXPECT_EQ(result, 0);
	be_app->PostMessage(B_QUIT_REQUESTED);
	app.Run();
	EXPECT_EQ(TestWindow::quitAsked, 1);
}


// The chooser runs a loop of its own on the main thread: other windows are
// still made and shown meanwhile, and the file picked reaches the target.
TEST_F(InterfaceTest, WindowsAreMadeWhileTheFileChooserIsOpen)
{
	// The chooser opens in the working folder; the name is typed into it.
	ASSERT_EQ(chdir(getenv("HOME")), 0);
	std::string picked = std::string(getenv("HOME")) + "/picked file.txt";
	FILE* file = fopen(picked.c_str(), "w");
	ASSERT_NE(file, nullptr);
	fclose(file);
	RunWithScript(app, [&] {
		TestWindow* owner = new TestWindow(BRect(100, 100, 300, 200), "Chooser owner");
		owner->Show();
		BMessenger target(owner, owner);
		BMessage message(kChosen);
		BFilePanel panel(B_OPEN_PANEL, &target, &message);
		panel.SetTitle("Pick a file");
		for (int round = 0; round < 2; round++) {
			SCOPED_TRACE(round);
			panel.Show();
			XTest::WindowId chooser = XTest::FindWindow("Pick a file");
			ASSERT_NE(chooser, 0u);
			std::string title = "Made while choosing " + std::to_string(round);
			TestWindow* other = new TestWindow(BRect(400, 100, 600, 200), title.c_str());
			other->Show();
			EXPECT_NE(XTest::FindWindow(title, 10), 0u);
			EXPECT_TRUE(other->view->drawn.WaitFor(1, 10));
			other->PostMessage(B_QUIT_REQUESTED);
			if (round == 0) {
				// Cancelled: nothing is sent.
				XTest::Key(chooser, "Escape");
			} else {
				XTest::Key(chooser, "ctrl+a");
				XTest::Type(chooser, "picked file.txt");
				XTest::Key(chooser, "Return");
			}
			EXPECT_TRUE(WaitUntilGone("Pick a file"));
		}
		ASSERT_TRUE(owner->chosen.WaitFor(1));
		std::lock_guard<std::mutex> guard(owner->chosenLock);
		EXPECT_EQ(owner->chosenPath, picked);
	});
}


namespace {

// Records the input it gets, and on which thread.
class InputView : public BView {
public:
	InputView(BRect frame)
	    : BView(frame, "input", B_FOLLOW_NONE, B_WILL_DRAW | B_NAVIGABLE)
	{
		SetViewColor(255, 255, 255);
	}


	void MouseDown(BPoint where) override
	{
		clickedAt = where;
		clicks = Window()->CurrentMessage()->GetInt32("clicks", 0);
		onWindowThread = find_thread(NULL) == Window()->Thread();
		clicked.Raise();
	}


	void KeyDown(const char* bytes, int32 numBytes) override
	{
		typed.append(bytes, numBytes);
		keys.Raise();
	}

	BPoint clickedAt;
	int32 clicks = 0;
	bool onWindowThread = false;
	std::string typed; // guarded by the window's lock
	Signal clicked;
	Signal keys;
};

} // namespace


// Clicks and keys from the X server reach the view under them (the one with
// the focus) on its window's thread, in the view's coordinates.
TEST_F(InterfaceTest, InputReachesTheViewOnItsWindowThread)
{
	TestWindow* window = new TestWindow(BRect(100, 100, 300, 200), "Input");
	InputView* input = new InputView(BRect(10, 10, 110, 60));
	window->AddChild(input);
	input->MakeFocus();
	window->Show();
	RunWithScript(app, [&] {
		XTest::WindowId id = XTest::FindWindow("Input");
		ASSERT_NE(id, 0u);
		ASSERT_TRUE(XTest::Click(id, 30, 40));
		ASSERT_TRUE(input->clicked.WaitFor(1));
		ASSERT_TRUE(XTest::Key(id, "a b Return"));
		ASSERT_TRUE(input->keys.WaitFor(3));

		ASSERT_TRUE(window->Lock());
		EXPECT_EQ(input->clickedAt, BPoint(20, 30));
		EXPECT_EQ(input->clicks, 1);
		EXPECT_TRUE(input->onWindowThread);
		EXPECT_EQ(input->typed, "ab\n");
		EXPECT_EQ(window->CurrentFocus(), input);
		window->Unlock();
	});
}


namespace {

// Paints a few shapes whose pixels the test reads back from the screen.
class PixelView : public BView {
public:
	PixelView(BRect frame)
	    : BView(frame, "pixels", B_FOLLOW_NONE, B_WILL_DRAW)
	    , bitmap(BRect(0, 0, 3, 3), B_RGBA32)
	{
		SetViewColor(216, 216, 216);
		// Opaque green, with a clear left-top pixel (blue, green, red, alpha).
		uint8* bits = static_cast<uint8*>(bitmap.Bits());
		for (int i = 0; i < 16; i++) {
			bits[i * 4 + 1] = 255;
			bits[i * 4 + 3] = i == 0 ? 0 : 255;
		}
	}


	void Draw(BRect) override
	{
		SetHighColor(255, 0, 0);
		FillRect(BRect(20, 20, 22, 22));
		DrawBitmap(&bitmap, BPoint(40, 20));
		SetHighColor(0, 0, 255);
		StrokeLine(BPoint(60, 20), BPoint(60, 30));
		drawn.Raise();
	}

	BBitmap bitmap;
	Signal drawn;
};

} // namespace


// Rectangles include both edges, and shapes and pictures land exactly where
// the view's coordinates say.
TEST_F(InterfaceTest, DrawingLandsOnThePixelsItNames)
{
	TestWindow* window = new TestWindow(BRect(100, 100, 299, 199), "Pixels");
	PixelView* pixels = new PixelView(BRect(10, 10, 109, 69));
	window->AddChild(pixels);
	window->Show();
	RunWithScript(app, [&] {
		ASSERT_NE(XTest::FindWindow("Pixels"), 0u);
		ASSERT_TRUE(pixels->drawn.WaitFor(1));
		BPoint origin = pixels->ConvertToScreen(BPoint(0, 0));
		auto at = [&](int x, int y) {
			return XTest::PixelAt(int(origin.x) + x, int(origin.y) + y);
		};
		// The screen shows the drawing once FLTK has copied it out.
		for (int i = 0; i < 100 && at(22, 22) != "255,0,0"; i++)
			snooze(20000);
		struct Case {
			const char* name;
			int x;
			int y;
			const char* colour;
		};
		for (const Case& test : {
		             Case { "rectangle's first pixel", 20, 20, "255,0,0" },
		             Case { "rectangle's last pixel", 22, 22, "255,0,0" },
		             Case { "past the rectangle", 23, 23, "216,216,216" },
		             Case { "bitmap", 41, 21, "0,255,0" },
		             Case { "bitmap's last pixel", 43, 23, "0,255,0" },
		             Case { "bitmap's clear pixel", 40, 20, "216,216,216" },
		             Case { "line", 60, 25, "0,0,255" },
		             Case { "view colour", 0, 0, "216,216,216" },
		     }) {
			SCOPED_TRACE(test.name);
			EXPECT_EQ(at(test.x, test.y), test.colour);
		}
		XTest::Screenshot("pixels");
	});
}


TEST(Display, WithoutADisplayTheApplicationSaysSoAndExits)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
	        {
		        unsetenv("DISPLAY");
		        BApplication app("application/x-vnd.Chirpa-no-display");
	        },
	        testing::ExitedWithCode(1), "cannot open the X display");
}

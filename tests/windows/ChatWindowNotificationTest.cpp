#include <string>

#include <gtest/gtest.h>

#include <Application.h>
#include <Message.h>
#include <Window.h>

#include "ChatWindow.h"
#include "CommandCodes.h"
#include "EventCodes.h"
#include "GuiDriver.h"
#include "MsnChatSession.h"
#include "NotificationServer.h"
#include "XTest.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Every window test of this program talks to the recording service: the
// private bus must be in place before the first window makes the kit
// connect.
NotificationServer* const& server = NotificationServer::ForEveryTest();


bool
Urgent(XTest::WindowId window)
{
	Display* display = XOpenDisplay(nullptr);
	XWMHints* hints = display != nullptr ? XGetWMHints(display, window) : nullptr;
	bool set = hints != nullptr && (hints->flags & XUrgencyHint) != 0;
	if (hints != nullptr)
		XFree(hints);
	if (display != nullptr)
		XCloseDisplay(display);
	return set;
}


BMessage
Text(const char* nickname, const std::string& text)
{
	BMessage event(kTextMessageReceived);
	event.AddString("account", "bob@example.com");
	event.AddString("nickname", nickname);
	event.AddString("text", text.c_str());
	return event;
}

} // namespace


TEST(ChatWindowNotification, ATextToAWindowNotActiveIsNotifiedReplacedAndRaisesTheWindow)
{
	ASSERT_TRUE(server->Ready());
	BApplication app("application/x-vnd.Chirpa-notification-test");
	MsnChatSession session("bob@example.com", "Bob", NULL);
	GuiDriver::Run(app, [&] {
		ChatWindow* window = new ChatWindow(&session, NULL, "Bob the builder");
		int32 token = window->Token();
		window->Show();
		GuiDriver::Settle(token);
		XTest::WindowId id = XTest::FindWindow("Bob the builder");
		ASSERT_NE(id, 0u);
		bool active = true;
		GuiDriver::With(token, [&](BWindow* w) { active = w->IsActive(); });
		if (active)
			GTEST_SKIP() << "the chat window has the focus on this display";

		// 250 characters, two bytes each: the body keeps the first 200.
		std::string text;
		for (int i = 0; i < 125; i++)
			text += "é&";
		BMessage first = Text("Bob <b>", text);
		window->PostMessage(&first);
		ASSERT_TRUE(server->WaitFor(1));
		NotificationServer::Call call = server->Calls()[0];
		EXPECT_EQ(call.summary, "Bob &lt;b&gt;");
		std::string expected;
		for (int i = 0; i < 100; i++)
			expected += "é&amp;";
		EXPECT_EQ(call.body, expected);
		EXPECT_EQ(call.icon, "chirpa");
		EXPECT_EQ(call.replacesId, 0u);
		EXPECT_EQ(call.actions.size(), 2u);
		EXPECT_TRUE(GuiDriver::WaitUntil([&] { return Urgent(id); }));

		// One notification per conversation: the next text replaces it.
		BMessage second = Text("Bob <b>", "and again");
		window->PostMessage(&second);
		ASSERT_TRUE(server->WaitFor(2));
		EXPECT_EQ(server->Calls()[1].replacesId, call.id);
		EXPECT_EQ(server->Calls()[1].body, "and again");

		// Activating it raises the window (no window manager here gives it the
		// focus), which then no longer asks for attention.
		server->Activate(call.id);
		EXPECT_TRUE(GuiDriver::WaitUntil([&] { return !Urgent(id); }));
		GuiDriver::Post(token, B_QUIT_REQUESTED);
		EXPECT_TRUE(GuiDriver::WaitForWindowGone(token));
	});
}

#include <string>

#include <gtest/gtest.h>

#include <Application.h>
#include <ListItem.h>
#include <ListView.h>
#include <Message.h>
#include <NetAddress.h>
#include <ScrollView.h>
#include <TextControl.h>
#include <TextView.h>

#include "ChatContactListItem.h"
#include "ChatWindow.h"
#include "EventCodes.h"
#include "GuiDriver.h"
#include "LogWindow.h"
#include "MsnChatSession.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "ParticipantsList.h"
#include "ScriptedPeer.h"
#include "XTest.h"

namespace {

struct Layout {
	BRect list;
	BRect transcript;
	BRect input;
};


Layout
LayoutOf(int32 token)
{
	Layout layout;
	GuiDriver::With(token, [&](BWindow* window) {
		layout.list = window->FindView("participantslist")->Frame();
		layout.transcript = window->FindView("scrollview")->Frame();
		layout.input = window->FindView("textcontrol")->Frame();
	});
	return layout;
}


BString
Transcript(int32 token)
{
	BString text;
	GuiDriver::With(token, [&](BWindow* window) {
		text = static_cast<BTextView*>(window->FindView("textview"))->Text();
	});
	return text;
}


// Each row's account and typing mark, in order: "bob@example.com*" is typing.
std::string
Rows(int32 token)
{
	std::string rows;
	GuiDriver::With(token, [&](BWindow* window) {
		ParticipantsList* list
		        = static_cast<ParticipantsList*>(window->FindView("participantslist"));
		for (int32 i = 0; i < list->CountItems(); i++) {
			ChatContactListItem* row = list->ParticipantAt(i);
			rows += std::string(i > 0 ? " " : "") + row->GetAccount().String()
			        + (row->Typing() ? "*" : "");
		}
	});
	return rows;
}


BMessage
Event(uint32 what, const char* account, const char* nickname = NULL, const char* text = NULL)
{
	BMessage event(what);
	event.AddString("account", account);
	if (nickname != NULL)
		event.AddString("nickname", nickname);
	if (text != NULL)
		event.AddString("text", text);
	return event;
}


class ChatWindowTest : public testing::Test {
protected:
	BApplication app { "application/x-vnd.Chirpa-chat-window-test" };
};

} // namespace


TEST_F(ChatWindowTest, JoinsAndLeavesMoveTheInputLineAndTheTranscript)
{
	MsnChatSession session("bob@example.com", "Bob", NULL);
	GuiDriver::Run(app, [&] {
		ChatWindow* window = new ChatWindow(&session, NULL, "Bob");
		int32 token = window->Token();
		window->Show();
		GuiDriver::Settle(token);

		Layout empty = LayoutOf(token);
		EXPECT_EQ(empty.list.Height(), 0);

		// The switchboard's own lines, so the session counts the participants.
		session.HandleMessage("IRO 1 1 2 bob%40example.com Bob\r\n");
		session.HandleMessage("JOI carol@example.com Carol\r\n");
		GuiDriver::Settle(token);
		Layout two = LayoutOf(token);
		EXPECT_EQ(two.list.Height(), 40);
		EXPECT_EQ(two.input.top, empty.input.top - 40);
		EXPECT_EQ(two.transcript.bottom, empty.transcript.bottom - 40);
		EXPECT_EQ(Rows(token), "bob@example.com carol@example.com");
		GuiDriver::Screenshot(token, "chat-window-two-participants");

		session.HandleMessage("BYE carol@example.com\r\n");
		GuiDriver::Settle(token);
		Layout one = LayoutOf(token);
		EXPECT_EQ(one.list.Height(), 20);
		EXPECT_EQ(one.input.top, empty.input.top - 20);
		EXPECT_EQ(Rows(token), "bob@example.com");

		// A leave for someone not listed removes nothing and still lays out.
		GuiDriver::With(token, [](BWindow* w) { w->FindView("textcontrol")->MoveTo(50, 50); });
		BMessage stranger = Event(kParticipantLeft, "nobody@example.com");
		window->PostMessage(&stranger);
		GuiDriver::Settle(token);
		EXPECT_EQ(LayoutOf(token).input.top, one.input.top);
		EXPECT_EQ(Rows(token), "bob@example.com");
	});
}


TEST_F(ChatWindowTest, TypingMarksLastUntilAMessageFromThatAccount)
{
	MsnChatSession session("bob@example.com", "Bob", NULL);
	GuiDriver::Run(app, [&] {
		ChatWindow* window = new ChatWindow(&session, NULL, "Bob");
		int32 token = window->Token();
		window->Show();

		struct Step {
			BMessage event;
			const char* rows;
		};
		Step steps[] = {
			// Two joins of one account are two rows.
			{ Event(kParticipantJoined, "bob@example.com", "Bob"), "bob@example.com" },
			{ Event(kParticipantJoined, "bob@example.com", "Bob"),
			        "bob@example.com bob@example.com" },
			{ Event(kParticipantJoined, "Bob@example.com", "Other Bob"),
			        "bob@example.com bob@example.com Bob@example.com" },
			// Typing marks every row of that account, letter case counting.
			{ Event(kTypingNotification, "bob@example.com", "Bob"),
			        "bob@example.com* bob@example.com* Bob@example.com" },
			{ Event(kTypingNotification, "ghost@example.com", "Ghost"),
			        "bob@example.com* bob@example.com* Bob@example.com" },
			// Someone else's message clears nothing.
			{ Event(kTextMessageReceived, "Bob@example.com", "Other Bob", "hi"),
			        "bob@example.com* bob@example.com* Bob@example.com" },
			{ Event(kTextMessageReceived, "bob@example.com", "Bob", "hello\nthere"),
			        "bob@example.com bob@example.com Bob@example.com" },
			// A leave removes only the first row of that account.
			{ Event(kParticipantLeft, "bob@example.com"), "bob@example.com Bob@example.com" },
		};
		for (Step& step : steps) {
			window->PostMessage(&step.event);
			GuiDriver::Settle(token);
			EXPECT_EQ(Rows(token), step.rows) << step.event.FindString("account");
		}
		EXPECT_EQ(Transcript(token), "Other Bob :\n    hi\nBob :\n    hello\nthere\n");

		// A session's log lines reach its window and change nothing there.
		BMessage log(kLogLine);
		log.AddString("message", "MSG 2 N 5\r\nhello");
		window->PostMessage(&log);
		GuiDriver::Settle(token);
		EXPECT_EQ(Transcript(token), "Other Bob :\n    hi\nBob :\n    hello\nthere\n");
	});
}


TEST_F(ChatWindowTest, EnterSendsTheLineUnderTheCurrentNickname)
{
	MsnMainSession main;
	main.GetSessionData()->SetNickname("Alice");
	// Owned by main, which frees it.
	MsnChatSession* session = new MsnChatSession("bob@example.com", "Bob", &main);
	GuiDriver::Run(app, [&] {
		ChatWindow* window = new ChatWindow(session, NULL, "Bob");
		int32 token = window->Token();
		window->Show();
		XTest::WindowId id = XTest::FindWindow("Bob");
		ASSERT_NE(id, 0u);

		// An empty line sends nothing.
		ASSERT_TRUE(XTest::Key(id, "Return"));
		GuiDriver::Settle(token);
		EXPECT_EQ(Transcript(token), "");
		EXPECT_EQ(session->CountQueuedMessages(), 0);

		ASSERT_TRUE(XTest::Type(id, "hello bob"));
		ASSERT_TRUE(XTest::Key(id, "Return"));
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return Transcript(token).Length() > 0; }));
		EXPECT_EQ(Transcript(token), "Alice :\n    hello bob\n");
		// Not connected: the text waits in the session for a switchboard.
		EXPECT_EQ(session->CountQueuedMessages(), 1);

		main.GetSessionData()->SetNickname("Alice in Chains");
		ASSERT_TRUE(XTest::Type(id, "again"));
		ASSERT_TRUE(XTest::Key(id, "Return"));
		ASSERT_TRUE(GuiDriver::WaitUntil(
		        [&] { return Transcript(token).FindFirst("Alice in Chains") >= 0; }));
		EXPECT_EQ(Transcript(token), "Alice :\n    hello bob\nAlice in Chains :\n    again\n");

		GuiDriver::With(token, [](BWindow* w) {
			BTextControl* input = static_cast<BTextControl*>(w->FindView("textcontrol"));
			EXPECT_STREQ(input->Text(), "");
			// The input line holds 1000 bytes at most.
			input->SetText(std::string(1200, 'x').c_str());
			EXPECT_EQ(strlen(input->Text()), 1000u);
			input->SetText("");
		});
		GuiDriver::Screenshot(token, "chat-window-sent");
	});
}


TEST_F(ChatWindowTest, UndeliverableMessageGetsALineOfItsOwn)
{
	MsnChatSession session("bob@example.com", "Bob", NULL);
	GuiDriver::Run(app, [&] {
		ChatWindow* window = new ChatWindow(&session, NULL, "Bob");
		int32 token = window->Token();
		window->Show();
		BMessage lost(kMessageUndeliverable);
		lost.AddString("account", "bob@example.com");
		lost.AddString("text", "are you there?");
		window->PostMessage(&lost);
		GuiDriver::Settle(token);
		EXPECT_EQ(Transcript(token),
		        "The message to bob@example.com could not be delivered:\n    are you there?\n");
	});
}


TEST_F(ChatWindowTest, LogWindowShowsEachLineOnceWithCookiesMasked)
{
	ScriptedPeer switchboard;
	MsnChatSession session("bob@example.com", "Bob", NULL);
	GuiDriver::Run(app, [&] {
		LogWindow* log = new LogWindow(&session);
		int32 token = log->Token();
		log->Show();

		ASSERT_TRUE(session.Connect(BNetAddress("127.0.0.1", switchboard.Port())));
		ASSERT_TRUE(switchboard.Accept());
		session.Login("alice@example.com", "17262740.1050826919.32308");
		std::string usr = switchboard.ReadLine();
		ASSERT_EQ(usr.rfind("USR 0 alice@example.com ", 0), 0u) << usr;
		const std::string payload = "MIME-Version: 1.0\r\nContent-Type: text/plain; "
		                            "charset=UTF-8\r\n\r\nhello alice";
		const std::string msg
		        = "MSG bob@example.com Bob " + std::to_string(payload.size()) + "\r\n" + payload;
		switchboard.Send("USR 0 OK alice@example.com Alice\r\n" + msg);

		auto rows = [&] {
			std::vector<std::string> texts;
			GuiDriver::With(token, [&](BWindow*) {
				for (int32 i = 0; i < log->CountLines(); i++)
					texts.push_back(log->LineAt(i).String());
			});
			return texts;
		};
		auto hasRow = [&](const std::string& text) {
			for (const std::string& row : rows()) {
				if (row == text)
					return true;
			}
			return false;
		};
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return hasRow(msg); }));
		std::vector<std::string> shown = rows();
		for (const std::string& row : shown)
			EXPECT_EQ(row.find("17262740.1050826919.32308"), std::string::npos) << row;
		EXPECT_EQ(shown.front().rfind("USR 0 alice@example.com ***", 0), 0u) << shown.front();
		GuiDriver::Screenshot(token, "log-window");

		// Other kinds of event from the same source add nothing.
		BMessage text = Event(kTextMessageReceived, "bob@example.com", "Bob", "hello alice");
		log->PostMessage(&text);
		GuiDriver::Settle(token);
		EXPECT_EQ(rows().size(), shown.size());
		session.Disconnect();
	});
}

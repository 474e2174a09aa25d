#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdio>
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
#include <View.h>

#include "ChatContactListItem.h"
#include "ChatWindow.h"
#include "CommandCodes.h"
#include "EventCodes.h"
#include "GuiDriver.h"
#include "History.h"
#include "LogWindow.h"
#include "MsnPreferences.h"
#include "MsnChatSession.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "ParticipantsList.h"
#include "ScriptedPeer.h"
#include "TempFolder.h"
#include "TestSupport.h"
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


// A nickname in five scripts, as a person may choose one.
const char* const kMixedNickname = "Zoë 日本語 Ωμέγα مرحبا 🙂";


// The text as a switchboard line carries it: every byte but letters and
// digits as %XX.
std::string
UrlEncoded(const std::string& text)
{
	std::string encoded;
	for (unsigned char c : text) {
		char escaped[4];
		snprintf(escaped, sizeof escaped, "%%%02X", c);
		encoded += std::isalnum(c) ? std::string(1, char(c)) : std::string(escaped);
	}
	return encoded;
}


// Draws one line of text as a list row does, on the panel grey, so that its
// pixels can be looked for in a window under test.
class SampleText : public BView {
public:
	SampleText(BRect frame)
	    : BView(frame, "sample", B_FOLLOW_NONE, B_WILL_DRAW)
	{
		SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
		SetLowColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	}

	void Draw(BRect) override
	{
		SetHighColor(0, 0, 0);
		DrawString(text.String(), BPoint(4, 14));
		draws++;
	}

	BString text;
	std::atomic<int> draws { 0 };
};


unsigned
PanelGrey()
{
	rgb_color grey = ui_color(B_PANEL_BACKGROUND_COLOR);
	return unsigned(grey.red) << 16 | unsigned(grey.green) << 8 | grey.blue;
}


// The pixels of the view's part of the screen, after its pending redraws.
XTest::Image
Shown(int32 token, const char* view, BRect part = BRect())
{
	BRect screen;
	GuiDriver::With(token, [&](BWindow* w) {
		w->UpdateIfNeeded();
		BView* found = w->FindView(view);
		screen = found->ConvertToScreen(part.IsValid() ? part : found->Bounds());
	});
	snooze(200000); // the X server composes the last redraw
	return XTest::GrabImage(
	        int(screen.left), int(screen.top), int(screen.Width()) + 1, int(screen.Height()) + 1);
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
		// Its row shows the line ends as arrows, the rest as it came.
		std::string drawn;
		GuiDriver::With(token, [&](BWindow* w) {
			BListView* list = static_cast<BListView*>(w->FindView("loglist"));
			for (int32 i = 0; i < list->CountItems(); i++) {
				if (log->LineAt(i) == msg.c_str())
					drawn = static_cast<BStringItem*>(list->ItemAt(i))->Text();
			}
		});
		std::string arrows = msg;
		for (size_t end; (end = arrows.find("\r\n")) != std::string::npos;)
			arrows.replace(end, 2, " ↵ ");
		EXPECT_EQ(drawn, arrows);
		GuiDriver::Screenshot(token, "log-window");

		// Other kinds of event from the same source add nothing.
		BMessage text = Event(kTextMessageReceived, "bob@example.com", "Bob", "hello alice");
		log->PostMessage(&text);
		GuiDriver::Settle(token);
		EXPECT_EQ(rows().size(), shown.size());
		session.Disconnect();
	});
}


namespace {

HistoryLine
EarlierLine(int number)
{
	HistoryLine line;
	line.time = History::Now() - 3600000 + number;
	line.kind = number % 2 ? HistoryLine::kReceived : HistoryLine::kSent;
	line.ownAccount = "alice@example.com";
	line.conversation = "earlier";
	line.participants = "bob@example.com";
	line.sender = number % 2 ? "bob@example.com" : "alice@example.com";
	line.nickname = number % 2 ? "Bob" : "Alice";
	line.text = BString("earlier ") << number;
	return line;
}


// The darkest grey (0 black, 1 white) in the transcript's text, from a
// screenshot of its window.
double
DarkestText(int32 token, const char* name)
{
	BRect area;
	GuiDriver::With(token, [&](BWindow* w) {
		BView* view = w->FindView("textview");
		area = w->FindView("scrollview")->ConvertToParent(view->ConvertToParent(view->Bounds()));
	});
	std::string screenshot = GuiDriver::Screenshot(token, name);
	char geometry[64];
	snprintf(geometry, sizeof geometry, "%dx%d+%d+%d", int(area.Width()) - 30,
	        int(area.Height()) - 10, int(area.left) + 5, int(area.top) + 5);
	std::string output;
	if (!XTest::Run("convert " + XTest::Quote(screenshot) + " -crop " + geometry
	                    + " -colorspace gray -format '%[fx:minima]' info:",
	            &output))
		return -1;
	return std::stod(output);
}

} // namespace


// The last five lines of the latest conversation with the contact come first,
// in grey above a line with its date; new lines are black, and every line of
// the new conversation is kept, under one id.
TEST_F(ChatWindowTest, HistoryShowsThePreviousLinesInGreyAndKeepsTheNewOnes)
{
	TempFolder folder;
	History history((folder.path + "/history.sqlite").c_str());
	for (int i = 1; i <= 7; i++)
		history.Record(EarlierLine(i), BMessenger());
	ASSERT_TRUE(history.Flush(30000000));

	MsnMainSession main;
	main.GetSessionData()->SetAccount("alice@example.com");
	main.GetSessionData()->SetNickname("Alice");
	MsnChatSession* session = new MsnChatSession("bob@example.com", "Bob", &main);
	GuiDriver::Run(app, [&] {
		ChatWindow* window
		        = new ChatWindow(session, NULL, "Bob", MsnPreferences::kDisplayNickname, &history);
		int32 token = window->Token();
		window->Show();
		GuiDriver::Settle(token);
		BString earlier = "Bob :\n    earlier 3\nAlice :\n    earlier 4\nBob :\n    earlier 5\n"
		                  "Alice :\n    earlier 6\nBob :\n    earlier 7\n--- ";
		earlier << History::FormatTime(EarlierLine(7).time) << " ---\n";
		EXPECT_EQ(Transcript(token), earlier);
		EXPECT_GT(DarkestText(token, "chat-window-history-earlier"), 0.4);

		BMessage received = Event(kTextMessageReceived, "bob@example.com", "Bob", "new from bob");
		window->PostMessage(&received);
		XTest::WindowId id = XTest::FindWindow("Bob");
		ASSERT_NE(id, 0u);
		ASSERT_TRUE(XTest::Type(id, "my answer"));
		ASSERT_TRUE(XTest::Key(id, "Return"));
		ASSERT_TRUE(GuiDriver::WaitUntil(
		        [&] { return Transcript(token).FindFirst("my answer") >= 0; }));
		// The conversation gives up on the text waiting for a switchboard.
		session->Disconnect();
		GuiDriver::Settle(token);
		BString all(earlier);
		all << "Bob :\n    new from bob\nAlice :\n    my answer\n"
		       "The message to bob@example.com could not be delivered:\n    my answer\n";
		EXPECT_EQ(Transcript(token), all);

		// Black text has pixels darker than any grey text has.
		EXPECT_LT(DarkestText(token, "chat-window-history-new"), 0.25);
	});

	ASSERT_TRUE(history.Flush(30000000));
	std::vector<HistoryDatabase::Conversation> conversations;
	ASSERT_EQ(history.Conversations("alice@example.com", "bob@example.com", &conversations), B_OK);
	ASSERT_EQ(conversations.size(), 2u);
	std::vector<HistoryLine> lines;
	ASSERT_EQ(history.Lines(conversations[0].id, &lines), B_OK);
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0].kind, HistoryLine::kReceived);
	EXPECT_STREQ(lines[0].sender.String(), "bob@example.com");
	EXPECT_STREQ(lines[0].nickname.String(), "Bob");
	EXPECT_EQ(lines[1].kind, HistoryLine::kSent);
	EXPECT_STREQ(lines[1].sender.String(), "alice@example.com");
	EXPECT_STREQ(lines[1].nickname.String(), "Alice");
	EXPECT_STREQ(lines[1].participants.String(), "bob@example.com");
	EXPECT_EQ(lines[2].kind, HistoryLine::kUndeliverable);
	EXPECT_STREQ(lines[2].text.String(), "my answer");
	EXPECT_LE(lines[0].time, lines[2].time);
}


// A text still waiting for a switchboard when its window closes (as at sign
// out) is kept in the history as not delivered, and the next conversation's
// window shows it so.
TEST_F(ChatWindowTest, ATextStillWaitingWhenTheWindowClosesIsKeptAsNotDelivered)
{
	TempFolder folder;
	History history((folder.path + "/history.sqlite").c_str());
	MsnMainSession main;
	main.GetSessionData()->SetAccount("alice@example.com");
	main.GetSessionData()->SetNickname("Alice");
	GuiDriver::Run(app, [&] {
		MsnChatSession* session = new MsnChatSession("bob@example.com", "Bob", &main);
		ChatWindow* window
		        = new ChatWindow(session, NULL, "Bob", MsnPreferences::kDisplayNickname, &history);
		int32 token = window->Token();
		window->Show();
		BMessage send(kSendMessage);
		send.AddString("text", "still waiting");
		window->PostMessage(&send);
		GuiDriver::Settle(token);
		ASSERT_EQ(session->CountQueuedMessages(), 1);
		GuiDriver::Post(token, B_QUIT_REQUESTED);
		ASSERT_TRUE(GuiDriver::WaitForWindowGone(token));

		ASSERT_TRUE(history.Flush(30000000));
		std::vector<HistoryDatabase::Conversation> conversations;
		ASSERT_EQ(history.Conversations("alice@example.com", "bob@example.com", &conversations),
		        B_OK);
		ASSERT_EQ(conversations.size(), 1u);
		std::vector<HistoryLine> lines;
		ASSERT_EQ(history.Lines(conversations[0].id, &lines), B_OK);
		ASSERT_EQ(lines.size(), 2u);
		EXPECT_EQ(lines[0].kind, HistoryLine::kSent);
		EXPECT_EQ(lines[1].kind, HistoryLine::kUndeliverable);
		EXPECT_STREQ(lines[1].text.String(), "still waiting");
		EXPECT_STREQ(lines[1].participants.String(), "bob@example.com");

		session = new MsnChatSession("bob@example.com", "Bob", &main);
		window = new ChatWindow(session, NULL, "Bob", MsnPreferences::kDisplayNickname, &history);
		token = window->Token();
		window->Show();
		GuiDriver::Settle(token);
		BString transcript = Transcript(token);
		EXPECT_EQ(transcript.FindFirst("Alice :\n    still waiting\nThe message to "
		                               "bob@example.com could not be delivered:\n    still "
		                               "waiting\n--- "),
		        0)
		        << transcript.String();
		GuiDriver::Post(token, B_QUIT_REQUESTED);
		ASSERT_TRUE(GuiDriver::WaitForWindowGone(token));
	});
}


// A history that cannot be written says so once in the transcript, and the
// conversation goes on.
TEST_F(ChatWindowTest, AHistoryThatCannotBeSavedIsNotedOnce)
{
	TempFolder folder;
	WriteFile(folder.path + "/file", "not a folder");
	History history((folder.path + "/file/history.sqlite").c_str());
	MsnMainSession main;
	main.GetSessionData()->SetAccount("alice@example.com");
	MsnChatSession* session = new MsnChatSession("bob@example.com", "Bob", &main);
	GuiDriver::Run(app, [&] {
		ChatWindow* window
		        = new ChatWindow(session, NULL, "Bob", MsnPreferences::kDisplayNickname, &history);
		int32 token = window->Token();
		window->Show();
		for (const char* text : { "one", "two", "three" }) {
			BMessage received = Event(kTextMessageReceived, "bob@example.com", "Bob", text);
			window->PostMessage(&received);
			history.Flush(30000000);
		}
		ASSERT_TRUE(GuiDriver::WaitUntil(
		        [&] { return Transcript(token).FindFirst("History could not") >= 0; }));
		snooze(1500000); // a retry fails again, and is not noted again
		GuiDriver::Settle(token);
		BString text = Transcript(token);
		EXPECT_EQ(text.FindFirst("History could not be saved: the history file cannot be made\n"),
		        text.FindLast("History could not"));
		EXPECT_GE(text.FindFirst("Bob :\n    three\n"), 0);
	});
}


// What is sent is exactly what the field held when Enter was pressed: keys
// typed while the window's thread is busy (here: its looper is held) do not
// join the text already taken.
TEST_F(ChatWindowTest, KeysAfterEnterDoNotJoinTheTextTaken)
{
	MsnMainSession main;
	main.GetSessionData()->SetNickname("Alice");
	MsnChatSession* session = new MsnChatSession("bob@example.com", "Bob", &main);
	GuiDriver::Run(app, [&] {
		ChatWindow* window = new ChatWindow(session, NULL, "Bob");
		int32 token = window->Token();
		window->Show();
		XTest::WindowId id = XTest::FindWindow("Bob");
		ASSERT_NE(id, 0u);

		BLooper* busy = BLooper::LockLooper(token);
		ASSERT_NE(busy, nullptr);
		bool typed = XTest::Type(id, "gui-text-0") && XTest::Key(id, "Return")
		        && XTest::Type(id, "gui-text-1") && XTest::Key(id, "Return");
		// The keys reach the field on the main thread while the window waits.
		bool emptied = GuiDriver::WaitUntil([&] {
			BPrivate::GuiLock lock;
			BTextControl* input = static_cast<BTextControl*>(window->FindView("textcontrol"));
			return input->Text()[0] == '\0';
		});
		busy->Unlock();
		ASSERT_TRUE(typed);
		EXPECT_TRUE(emptied);

		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return session->CountQueuedMessages() == 2; }));
		GuiDriver::Settle(token);
		EXPECT_EQ(Transcript(token), "Alice :\n    gui-text-0\nAlice :\n    gui-text-1\n");
	});
}


// Each participant's row shows what the display setting asks for, in every
// script, the setting changed while the window is open included.
TEST_F(ChatWindowTest, ParticipantRowsShowWhatTheDisplaySettingAsks)
{
	const std::string nickname = kMixedNickname;
	const std::string account = "zoe@example.com";
	struct Case {
		int32 display;
		std::string text;
	};
	const Case cases[] = {
		{ MsnPreferences::kDisplayAccount, account },
		{ MsnPreferences::kDisplayNickname, nickname },
		{ MsnPreferences::kDisplayAccountNickname, account + " <" + nickname + ">" },
		{ MsnPreferences::kDisplayNicknameAccount, nickname + " <" + account + ">" },
	};
	MsnChatSession session(account.c_str(), nickname.c_str(), NULL);
	GuiDriver::Run(app, [&] {
		BWindow* samples = new BWindow(
		        BRect(620, 420, 1019, 459), "Samples", B_TITLED_WINDOW, B_NOT_RESIZABLE);
		SampleText* sample = new SampleText(BRect(0, 0, 399, 19));
		samples->AddChild(sample);
		int32 sampleToken = samples->Token();
		samples->Show();

		ChatWindow* window
		        = new ChatWindow(&session, NULL, nickname.c_str(), MsnPreferences::kDisplayAccount);
		int32 token = window->Token();
		GuiDriver::With(token, [](BWindow* w) { w->ResizeTo(420, 260); });
		window->Show();
		std::string join = "JOI " + account + " " + UrlEncoded(nickname) + "\r\n";
		session.HandleMessage(join.c_str());
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return Rows(token) == account; }));

		for (const Case& c : cases) {
			SCOPED_TRACE(c.text);
			BMessage changed(kDisplaySettingChanged);
			changed.AddInt32("display", c.display);
			window->PostMessage(&changed);
			GuiDriver::Settle(token);
			XTest::Image row = XTest::InkOf(
			        Shown(token, "participantslist", BRect(20, 0, 409, 18)), PanelGrey());

			int draws = sample->draws;
			GuiDriver::With(sampleToken, [&](BWindow*) {
				sample->text = c.text.c_str();
				sample->Invalidate();
			});
			ASSERT_TRUE(GuiDriver::WaitUntil([&] { return sample->draws > draws; }));
			XTest::Image expected = XTest::InkOf(Shown(sampleToken, "sample"), PanelGrey());
			ASSERT_GT(expected.width, 0);
			EXPECT_EQ(row.width, expected.width);
			EXPECT_TRUE(XTest::Contains(row, expected));
		}
		BMessage text = Event(
		        kTextMessageReceived, account.c_str(), nickname.c_str(), "Привет, 안녕, สวัสดี");
		window->PostMessage(&text);
		GuiDriver::Settle(token);
		EXPECT_EQ(Transcript(token), (nickname + " :\n    Привет, 안녕, สวัสดี\n").c_str());
		GuiDriver::Screenshot(token, "chat-window-mixed-scripts");

		// Someone joining later is shown by the setting in force.
		session.HandleMessage("JOI bob@example.com Bob\r\n");
		ASSERT_TRUE(
		        GuiDriver::WaitUntil([&] { return Rows(token) == account + " bob@example.com"; }));
		GuiDriver::With(token, [&](BWindow* w) {
			ParticipantsList* list
			        = static_cast<ParticipantsList*>(w->FindView("participantslist"));
			ASSERT_EQ(list->CountItems(), 2);
		});
		XTest::Image second = XTest::InkOf(
		        Shown(token, "participantslist", BRect(20, 20, 409, 38)), PanelGrey());
		int draws = sample->draws;
		GuiDriver::With(sampleToken, [&](BWindow*) {
			sample->text = "Bob <bob@example.com>";
			sample->Invalidate();
		});
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return sample->draws > draws; }));
		XTest::Image bob = XTest::InkOf(Shown(sampleToken, "sample"), PanelGrey());
		EXPECT_EQ(second.width, bob.width);
		EXPECT_TRUE(XTest::Contains(second, bob));
		GuiDriver::Post(sampleToken, B_QUIT_REQUESTED);
	});
}


// A window handed a new conversation with the same contact ends the earlier
// one too when it closes: each switchboard is told "OUT".
TEST_F(ChatWindowTest, ClosingAReboundWindowEndsEveryConversationItHad)
{
	ScriptedPeer first;
	ScriptedPeer second;
	MsnChatSession earlier("bob@example.com", "Bob", NULL);
	MsnChatSession later("bob@example.com", "Bob", NULL);
	GuiDriver::Run(app, [&] {
		for (auto [session, switchboard] :
		        { std::pair(&earlier, &first), std::pair(&later, &second) }) {
			ASSERT_TRUE(session->Connect(BNetAddress("127.0.0.1", switchboard->Port())));
			ASSERT_TRUE(switchboard->Accept());
			session->Login("alice@example.com", "cookie");
			ASSERT_EQ(switchboard->ReadLine().rfind("USR ", 0), 0u);
			switchboard->Send("USR 0 OK alice@example.com Alice\r\n");
			ASSERT_TRUE(GuiDriver::WaitUntil([&] { return session->IsConnected(); }));
		}
		ChatWindow* window = new ChatWindow(&earlier, NULL, "Bob");
		int32 token = window->Token();
		window->Show();
		GuiDriver::With(token, [&](BWindow*) { window->SetSession(&later); });
		EXPECT_TRUE(earlier.IsConnected());

		GuiDriver::Post(token, B_QUIT_REQUESTED);
		ASSERT_TRUE(GuiDriver::WaitForWindowGone(token));
		EXPECT_EQ(first.ReadLine(), "OUT\r\n");
		EXPECT_EQ(second.ReadLine(), "OUT\r\n");
	});
}


// A switchboard that stops reading never freezes the window: Enter still
// takes the text, which comes back into the field with a note once the
// conversation holds all it may queue, and closing the window and ending
// the sessions take no time however long the peer stays silent.
TEST_F(ChatWindowTest, ASwitchboardThatStopsReadingNeverFreezesTheWindow)
{
	typedef std::chrono::steady_clock Clock;
	ScriptedPeer switchboard;
	MsnMainSession* main = new MsnMainSession();
	main->GetSessionData()->SetNickname("Alice");
	MsnChatSession* session = new MsnChatSession("bob@example.com", "Bob", main);
	GuiDriver::Run(app, [&] {
		ASSERT_TRUE(session->Connect(BNetAddress("127.0.0.1", switchboard.Port())));
		ASSERT_TRUE(switchboard.Accept());
		session->Answer("alice@example.com", "cookie", "7");
		ASSERT_EQ(switchboard.ReadLine().rfind("ANS ", 0), 0u);
		switchboard.Send("IRO 0 1 1 bob@example.com Bob\r\nANS 0 OK\r\n");
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return session->IsConnected(); }));

		ChatWindow* window = new ChatWindow(session, NULL, "Bob");
		int32 token = window->Token();
		window->Show();
		XTest::WindowId id = XTest::FindWindow("Bob");
		ASSERT_NE(id, 0u);

		// What a long paste would leave: the switchboard reads none of it,
		// and the conversation's queue fills up, to the last byte.
		int taken = 0;
		for (size_t size : { 1000, 1 }) {
			const std::string pasted(size, 'p');
			Clock::time_point refusedSince = Clock::time_point::max();
			while (taken < 100000) {
				if (session->SendMessage(pasted.c_str())) {
					taken++;
					refusedSince = Clock::time_point::max();
				} else if (refusedSince == Clock::time_point::max())
					refusedSince = Clock::now();
				else if (Clock::now() - refusedSince > std::chrono::milliseconds(500))
					break;
				else
					snooze(5000);
			}
		}
		ASSERT_LT(taken, 100000);

		ASSERT_TRUE(XTest::Type(id, "gui-after-paste"));
		ASSERT_TRUE(XTest::Key(id, "Return"));
		ASSERT_TRUE(GuiDriver::WaitUntil(
		        [&] { return Transcript(token).FindFirst("too much is still waiting") >= 0; }));
		EXPECT_EQ(Transcript(token),
		        "    (not sent yet: too much is still waiting to go out; the text is back in the "
		        "field)\n");
		GuiDriver::With(token, [](BWindow* w) {
			EXPECT_STREQ(static_cast<BTextControl*>(w->FindView("textcontrol"))->Text(),
			        "gui-after-paste");
		});
		GuiDriver::Screenshot(token, "chat-window-queue-full");

		Clock::time_point closing = Clock::now();
		GuiDriver::Post(token, B_QUIT_REQUESTED);
		ASSERT_TRUE(GuiDriver::WaitForWindowGone(token));
		// Generous bounds: before, the window and the end waited for the peer.
		EXPECT_LT(Clock::now() - closing, std::chrono::seconds(3));
	});
	Clock::time_point ending = Clock::now();
	delete main;
	EXPECT_LT(Clock::now() - ending, std::chrono::seconds(3));
}

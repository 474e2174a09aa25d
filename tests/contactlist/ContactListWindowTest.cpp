#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Menu.h>
#include <MenuItem.h>
#include <Message.h>
#include <NetAddress.h>
#include <TextControl.h>
#include <TextView.h>

#include "ChatWindow.h"
#include "ChirpaPreferences.h"
#include "CommandCodes.h"
#include "Contact.h"
#include "ContactAddNotifyWindow.h"
#include "ContactListItem.h"
#include "ContactListView.h"
#include "AlertRecorder.h"
#include "ContactListWindow.h"
#include "EventCodes.h"
#include "EventRecorder.h"
#include "GroupListItem.h"
#include "GuiDriver.h"
#include "History.h"
#include "LogWindow.h"
#include "LoginWindow.h"
#include "MsnApplication.h"
#include "MsnChatSession.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "MsnPreferences.h"
#include "NotificationServer.h"
#include "ScriptedPeer.h"
#include "SilentDispatch.h"
#include "TempConfig.h"
#include "TempFolder.h"
#include "TestSupport.h"
#include "XTest.h"

namespace {

// The desktop's notification service, on a private bus set up before any
// window makes the kit connect.
NotificationServer* const& notifications = NotificationServer::ForEveryTest();


MsnPreferences*
Preferences()
{
	return static_cast<MsnApplication*>(be_app)->GetPreferences();
}


// The tokens of the living windows of type T. Called while no window of
// the test is going away.
template<class T>
std::vector<int32>
WindowsOf()
{
	std::vector<int32> tokens;
	for (int32 i = 0; i < be_app->CountWindows(); i++) {
		BWindow* window = be_app->WindowAt(i);
		if (window == NULL)
			continue;
		int32 token = window->Token();
		GuiDriver::With(token, [&](BWindow* w) {
			if (dynamic_cast<T*>(w) != NULL)
				tokens.push_back(token);
		});
	}
	return tokens;
}


std::string
SettingsPath()
{
	const char* config = getenv("XDG_CONFIG_HOME");
	return std::string(config != NULL ? config : ".") + "/chirpasettings";
}


// The texts of Alice's one conversation with contact that the history keeps
// as not delivered.
std::vector<std::string>
UndeliveredTo(History& kept, const char* contact)
{
	std::vector<std::string> undelivered;
	std::vector<HistoryDatabase::Conversation> conversations;
	EXPECT_EQ(kept.Conversations("alice@example.com", contact, &conversations), B_OK);
	EXPECT_EQ(conversations.size(), 1u) << contact;
	std::vector<HistoryLine> lines;
	if (conversations.size() == 1) {
		EXPECT_EQ(kept.Lines(conversations[0].id, &lines), B_OK);
	}
	for (const HistoryLine& line : lines) {
		if (line.kind == HistoryLine::kUndeliverable)
			undelivered.push_back(line.text.String());
	}
	return undelivered;
}


// A signed-in user's contact list window on a notification session whose
// server is a scripted peer: what the window sends arrives there.
// The server's side of a sign-in without Passport, answered line by line
// until the client's first status; false when the client stops first. Lines
// it does not answer go into others.
bool
ServeSignIn(ScriptedPeer& server, const std::string& status, std::string* others = NULL,
        const std::string& lists
        = "2 2\r\nLSG 0 Other%20Contacts 0\r\nLSG 1 Friends 0\r\n"
          "LST bob@example.com Bob 1 1\r\nLST carol@example.com Carol 1 1\r\n")
{
	for (;;) {
		std::string line = server.ReadLine();
		if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0)
			return false;
		std::string command = line.substr(0, 3);
		std::string id = line.substr(4, line.find(' ', 4) - 4);
		if (command == "VER")
			server.Send("VER " + id + " MSNP8 CVR0\r\n");
		else if (command == "CVR")
			server.Send("CVR " + id + " 5.0.0544 5.0.0544 5.0.0540 x y\r\n");
		else if (command == "USR")
			server.Send("USR " + id + " OK alice@example.com Alice 1 0\r\n");
		else if (command == "SYN")
			server.Send("SYN " + id + " 1 " + lists);
		else if (command == "CHG") {
			server.Send("CHG " + id + " " + status + " 0\r\n");
			return line == "CHG " + id + " " + status + " 0\r\n";
		} else if (others != NULL)
			*others += line;
	}
}


class ContactListWindowTest : public testing::Test {
protected:
	// Builds the session and the window; call on the driver thread.
	void Open(ChirpaPreferences* options = NULL)
	{
		// The first login window would be a second "Login" beside the one
		// a sign-out opens.
		for (int32 token : WindowsOf<LoginWindow>()) {
			if (BLooper* login = BLooper::LockLooper(token))
				login->Quit();
			ASSERT_TRUE(GuiDriver::WaitForWindowGone(token));
		}

		session = new MsnMainSession();
		ASSERT_TRUE(session->Connect(BNetAddress("127.0.0.1", server.Port())));
		ASSERT_TRUE(server.Accept());
		store = session->GetSessionData();
		store->SetAccount("alice@example.com");
		store->SetNickname("Alice");
		store->SetStatus("NLN");
		store->AddGroup("Other Contacts", 0);
		store->AddGroup("Friends", 1);
		store->AddContact("bob@example.com", "Bob", MsnMainSessionData::kForwardList, 1);
		store->ChangeContact("bob@example.com", "Bob", "NLN");
		store->AddContact("carol@example.com", "Carol", MsnMainSessionData::kForwardList, 1);

		window = new ContactListWindow(session, Preferences(), options, history);
		token = window->Token();
		window->Show();
		GuiDriver::Settle(token);
	}

	// Whether the menu item with that label is there and marked.
	bool ItemMarked(const char* label)
	{
		bool marked = false;
		GuiDriver::With(token, [&](BWindow* w) {
			BMenuItem* item = static_cast<BMenu*>(w->FindView("menuBar"))->FindItem(label);
			marked = item != NULL && item->IsMarked();
		});
		return marked;
	}

	// The window's marked item of the submenu with that label, or "".
	std::string Marked(const char* submenu)
	{
		std::string label;
		GuiDriver::With(token, [&](BWindow* w) {
			BMenu* bar = static_cast<BMenu*>(w->FindView("menuBar"));
			BMenuItem* item = bar->FindItem(submenu);
			BMenuItem* marked = item != NULL && item->Submenu() != NULL
			        ? item->Submenu()->FindMarked()
			        : NULL;
			label = marked != NULL ? marked->Label() : "";
		});
		return label;
	}

	std::string Title()
	{
		std::string title;
		GuiDriver::With(token, [&](BWindow* w) { title = w->Title(); });
		return title;
	}

	// The visible index of the first row that is a contact (or a heading).
	int32 RowIndex(bool contact)
	{
		int32 found = -1;
		GuiDriver::With(token, [&](BWindow*) {
			ContactListView* view = window->GetContactListView();
			for (int32 i = 0; i < view->CountItems() && found < 0; i++) {
				bool isContact = dynamic_cast<ContactListItem*>(view->ItemAt(i)) != NULL;
				if (isContact == contact)
					found = i;
			}
		});
		return found;
	}

	void Invoke(int32 index)
	{
		BMessage invoked(kContactInvoked);
		invoked.AddInt32("index", index);
		window->PostMessage(&invoked);
		GuiDriver::Settle(token);
	}

	int32 ChatWindowFor(const char* account)
	{
		int32 chat = -1;
		GuiDriver::With(token, [&](BWindow*) { chat = window->FindWindow(account); });
		return chat;
	}

	// Signs Alice in with status, opens a chat window with Bob, then closes
	// the server's side: the window says it is reconnecting. The chat
	// window's token, or -1.
	int32 ChatWithBobThenLoseTheConnection(const char* status, const std::string& title)
	{
		Open();
		session->Login("alice@example.com", "alice", status);
		if (!ServeSignIn(server, status) || !GuiDriver::WaitUntil([&] { return Title() == title; }))
			return -1;
		MsnChatSession* chat = new MsnChatSession("bob@example.com", "Bob", session);
		BMessage invitation(kChatInvitationAccepted);
		invitation.AddPointer("session", chat);
		window->PostMessage(&invitation);
		GuiDriver::Settle(token);
		int32 chatWindow = ChatWindowFor("bob@example.com");
		server.Close();
		if (!GuiDriver::WaitUntil([&] { return Title() == "Alice (Reconnecting…)"; }))
			return -1;
		return chatWindow;
	}

	// Types text into a chat window and presses Enter there.
	static void Say(int32 chatWindow, const char* text)
	{
		GuiDriver::With(chatWindow, [text](BWindow* w) {
			static_cast<BTextControl*>(w->FindView("textcontrol"))->SetText(text);
		});
		GuiDriver::Post(chatWindow, kSendMessage);
		GuiDriver::Settle(chatWindow);
	}

	// Everything the window sent the server, up to a line starting with last.
	std::string SentUpTo(const std::string& last)
	{
		std::string sent;
		for (;;) {
			std::string line = server.ReadLine();
			sent += line;
			if (line.empty() || line.rfind(last, 0) == 0)
				return sent;
		}
	}

	void SignOutBy(uint32 command);
	void EndWithTextsWaiting(uint32 command);

	MsnApplication app;
	ScriptedPeer server;
	MsnMainSession* session = NULL; // the window's
	MsnMainSessionData* store = NULL;
	ContactListWindow* window = NULL;
	int32 token = -1;
	History* history = NULL; // the window's conversations keep theirs here when set
};

} // namespace


TEST_F(ContactListWindowTest, TitleAndStatusMarkFollowTheOwnStatus)
{
	GuiDriver::Run(app, [&] {
		Open();
		struct Case {
			const char* status;
			const char* title;
			const char* marked;
		};
		const Case cases[] = {
			{ "NLN", "Alice (Online)", "Online" },
			{ "AWY", "Alice (Away)", "Away" },
			{ "IDL", "Alice (Idle)", "Idle" },
			{ "BSY", "Alice (Busy)", "Busy" },
			{ "BRB", "Alice (Be right back)", "Be right back" },
			{ "PHN", "Alice (On the phone)", "On the phone" },
			{ "LUN", "Alice (Lunch)", "Out for lunch" },
			{ "HDN", "Alice (Hidden)", "Hidden" },
			{ "FLN", "Alice", "" },
			{ "XYZ", "Alice", "" },
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.status);
			store->SetStatus(c.status);
			GuiDriver::Settle(token);
			EXPECT_EQ(Title(), c.title);
			EXPECT_EQ(Marked("Set status"), c.marked);
		}
		store->SetNickname("Alice Liddell");
		GuiDriver::Settle(token);
		EXPECT_EQ(Title(), "Alice Liddell");

		// A pick asks the server; the title waits for the store's answer.
		GuiDriver::Post(token, kStatusBusy);
		GuiDriver::Settle(token);
		EXPECT_EQ(server.ReadLine(), "CHG 0 BSY 0\r\n");
		EXPECT_EQ(Title(), "Alice Liddell");
	});
}


// A server that stops reading never freezes the window: the user's status
// and nickname changes are handled at once, the window still follows the
// store, and the sign-out ends within its bound.
TEST_F(ContactListWindowTest, AServerThatStopsReadingNeverFreezesTheWindow)
{
	typedef std::chrono::steady_clock Clock;
	GuiDriver::Run(app, [&] {
		Open();
		// A stuck write lasts longer than the test would wait.
		session->SetWriteTimeout(60000000);
		EventRecorder::Holder events = EventRecorder::Create();
		session->WatchLog(events.get());
		Clock::duration longest = Clock::duration::zero();
		auto rename = [&](int i) {
			BMessage entered(kNicknameEntered);
			entered.AddString("Text", BString().SetTo('a' + i % 26, 3000));
			window->PostMessage(&entered);
			Clock::time_point start = Clock::now();
			ASSERT_TRUE(GuiDriver::Settle(token));
			longest = std::max(longest, Clock::now() - start);
		};
		// The server reads nothing: renames until what the system takes is
		// full and the sending thread is stuck, its log (each line is logged
		// just before its write) behind the renames for half a second.
		int given = 0;
		bool stuck = false;
		while (!stuck && given < 20000) {
			for (int i = 0; i < 50; i++)
				rename(given++);
			int32 logged = events->Count(kLogLine);
			Clock::time_point quietUntil = Clock::now() + std::chrono::milliseconds(500);
			while (logged < given && Clock::now() < quietUntil) {
				std::this_thread::sleep_for(std::chrono::milliseconds(20));
				int32 now = events->Count(kLogLine);
				if (now != logged)
					quietUntil = Clock::now() + std::chrono::milliseconds(500);
				logged = now;
			}
			stuck = logged < given;
		}
		ASSERT_TRUE(stuck);

		// Several changes by the user; a generous bound for what takes
		// microseconds (a write on the window's thread took the write bound).
		for (uint32 status : { kStatusBusy, kStatusAway, kStatusOnline, kStatusHidden })
			GuiDriver::Post(token, status);
		for (int i = 0; i < 3; i++)
			rename(i);
		EXPECT_LT(longest, std::chrono::seconds(2));
		store->SetStatus("AWY");
		Clock::time_point start = Clock::now();
		EXPECT_TRUE(GuiDriver::WaitUntil([&] { return Title() == "Alice (Away)"; }));
		EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));

		start = Clock::now();
		GuiDriver::Post(token, kSignOut);
		ASSERT_TRUE(GuiDriver::WaitForWindowGone(token));
		// The sign-out gives what is queued 1 s.
		EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
		ASSERT_TRUE(GuiDriver::WaitUntil([] { return WindowsOf<LoginWindow>().size() == 1; }));
	});
}


TEST_F(ContactListWindowTest, AFloodOfPresenceChangesEndsInEachContactsLastState)
{
	// 100 000 changes of 2000 contacts from another thread, as a receive
	// thread makes them: the list ends with every contact under the heading
	// and in the place its last status gives it. The bound is a guard
	// against a list that never catches up, not a measure of speed
	// (bench/run measures that).
	GuiDriver::Run(app, [&] {
		Preferences()->groupmethod = MsnPreferences::kGroupingOnline;
		Preferences()->sortmethod = MsnPreferences::kSortingStatus;
		Open();
		const int count = 2000;
		const char* const statuses[] = { "NLN", "AWY", "BSY", "IDL", "FLN" };
		auto account = [](int i) { return BString("c") << i << "@example.com"; };
		auto last = [&](int i) { return statuses[(49 + i) % 5]; };
		for (int i = 0; i < count; i++)
			store->AddContact(account(i), account(i), MsnMainSessionData::kForwardList, 1);
		std::thread flood([&] {
			for (int k = 0; k < 50 * count; k++) {
				int i = k % count;
				store->ChangeContact(account(i), account(i), statuses[(k / count + i) % 5]);
			}
		});
		flood.join();

		std::string problem;
		bool caughtUp = WaitUntil(
		        [&] {
			        problem.clear();
			        GuiDriver::With(token, [&](BWindow*) {
				        ContactListView* view = window->GetContactListView();
				        std::string heading;
				        ContactListItem* previous = NULL;
				        int rows = 0;
				        for (int32 i = 0; i < view->FullListCountItems() && problem.empty(); i++) {
					        BListItem* item = view->FullListItemAt(i);
					        if (GroupListItem* g = dynamic_cast<GroupListItem*>(item)) {
						        heading = g->GetName().String();
						        previous = NULL;
						        continue;
					        }
					        ContactListItem* row = static_cast<ContactListItem*>(item);
					        rows++;
					        std::string name(row->GetAccount().String());
					        int index = atoi(name.c_str() + 1);
					        bool online = name[0] == 'c' ? BString(last(index)) != "FLN"
					                                     : row->GetStatus() != "FLN";
					        if (heading != (online ? "Online" : "Offline"))
						        problem = name + " under " + heading;
					        else if (previous != NULL
					                && ContactListView::SortByStatus(previous, row) > 0)
						        problem = name + " out of order";
					        previous = row;
				        }
				        if (problem.empty() && rows != count + 2)
					        problem = std::to_string(rows) + " rows";
			        });
			        return problem.empty();
		        },
		        std::chrono::seconds(60), std::chrono::milliseconds(100));
		EXPECT_TRUE(caughtUp) << problem;
	});
}


TEST_F(ContactListWindowTest, ListSettingsChangeTheViewAndOnlyTheSettingsInMemory)
{
	GuiDriver::Run(app, [&] {
		// The settings at start-up are marked, display 3 and 4 included.
		Preferences()->groupmethod = 2;
		Preferences()->sortmethod = 1;
		Preferences()->displaymethod = 4;
		Open();
		EXPECT_EQ(Marked("Group contacts"), "Msn groups");
		EXPECT_EQ(Marked("Sort contacts by"), "Status");
		EXPECT_EQ(Marked("Show contacts by"), "Nickname <Account>");
		std::string before = ReadFile(SettingsPath());

		struct Case {
			uint32 command;
			int32 MsnPreferences::*setting;
			int32 value;
		};
		const Case cases[] = {
			{ kGroupOnline, &MsnPreferences::groupmethod, 3 },
			{ kGroupNone, &MsnPreferences::groupmethod, 1 },
			{ kSortAccount, &MsnPreferences::sortmethod, 2 },
			{ kSortNickname, &MsnPreferences::sortmethod, 3 },
			{ kShowAccount, &MsnPreferences::displaymethod, 2 },
			{ kShowAccountNickname, &MsnPreferences::displaymethod, 3 },
			{ kShowNickname, &MsnPreferences::displaymethod, 1 },
			{ kGroupMsn, &MsnPreferences::groupmethod, 2 },
		};
		for (const Case& c : cases) {
			GuiDriver::Post(token, c.command);
			GuiDriver::Settle(token);
			EXPECT_EQ(Preferences()->*c.setting, c.value);
		}

		GuiDriver::Post(token, kGroupOnline);
		GuiDriver::Settle(token);
		std::vector<std::string> headings;
		GuiDriver::With(token, [&](BWindow*) {
			ContactListView* view = window->GetContactListView();
			for (int32 i = 0; i < view->FullListCountItems(); i++) {
				if (auto* heading = dynamic_cast<GroupListItem*>(view->FullListItemAt(i)))
					headings.push_back(heading->GetName().String());
			}
		});
		EXPECT_EQ(headings, (std::vector<std::string> { "Online", "Offline" }));
		EXPECT_EQ(ReadFile(SettingsPath()), before);
		GuiDriver::Screenshot(token, "contact-list-window");
	});
}


TEST_F(ContactListWindowTest, ConversationsOpenOncePerContact)
{
	GuiDriver::Run(app, [&] {
		Open();
		int32 heading = RowIndex(false);
		ASSERT_GE(heading, 0);
		Invoke(heading);
		Invoke(-1);
		EXPECT_TRUE(WindowsOf<ChatWindow>().empty());

		// A real double click on Bob's row.
		int32 bob = RowIndex(true);
		BPoint where;
		GuiDriver::With(token, [&](BWindow* w) {
			ContactListView* view = window->GetContactListView();
			BRect row = view->ItemFrame(bob);
			BPoint screen = view->ConvertToScreen(BPoint(row.left + 30, row.top + 8));
			where = screen - w->Frame().LeftTop();
		});
		XTest::WindowId id = XTest::FindWindow(Title());
		ASSERT_NE(id, 0u);
		ASSERT_TRUE(XTest::Click(id, int(where.x), int(where.y), 2));
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return ChatWindowFor("bob@example.com") >= 0; }));
		int32 chat = ChatWindowFor("bob@example.com");
		// The conversation asks for a switchboard at once.
		EXPECT_EQ(server.ReadLine(), "XFR 0 SB\r\n");

		Invoke(bob);
		EXPECT_EQ(WindowsOf<ChatWindow>(), std::vector<int32> { chat });

		// An invitation from Bob re-binds his window; one from Carol opens hers.
		MsnChatSession* again = new MsnChatSession("bob@example.com", "Bob", session);
		MsnChatSession* carol = new MsnChatSession("carol@example.com", "Carol", session);
		for (MsnChatSession* invited : { again, carol }) {
			BMessage invitation(kChatInvitationAccepted);
			invitation.AddPointer("session", invited);
			window->PostMessage(&invitation);
		}
		GuiDriver::Settle(token);
		EXPECT_EQ(ChatWindowFor("bob@example.com"), chat);
		GuiDriver::With(chat,
		        [&](BWindow* w) { EXPECT_EQ(static_cast<ChatWindow*>(w)->GetSession(), again); });
		int32 carolWindow = ChatWindowFor("carol@example.com");
		ASSERT_GE(carolWindow, 0);
		GuiDriver::With(carolWindow, [](BWindow* w) { EXPECT_STREQ(w->Title(), "Carol"); });
		EXPECT_EQ(WindowsOf<ChatWindow>().size(), 2u);

		// Closing a chat window takes it off the list.
		GuiDriver::Post(carolWindow, B_QUIT_REQUESTED);
		ASSERT_TRUE(GuiDriver::WaitForWindowGone(carolWindow));
		EXPECT_EQ(ChatWindowFor("carol@example.com"), -1);
	});
}


// Signs out with two conversations, a contact-added dialog and the log open.
void
ContactListWindowTest::SignOutBy(uint32 command)
{
	GuiDriver::Run(app, [&] {
		Open();
		for (const char* account : { "bob@example.com", "carol@example.com" }) {
			BMessage invitation(kChatInvitationAccepted);
			invitation.AddPointer("session", new MsnChatSession(account, account, session));
			window->PostMessage(&invitation);
		}
		BMessage added(kAddedByContact);
		added.AddString("Account", "dave@example.com");
		window->PostMessage(&added);
		GuiDriver::Post(token, kShowProtocolLog);
		GuiDriver::Settle(token);
		std::vector<int32> chats = WindowsOf<ChatWindow>();
		ASSERT_EQ(chats.size(), 2u);
		std::vector<int32> dialogs = WindowsOf<ContactAddNotifyWindow>();
		ASSERT_EQ(dialogs.size(), 1u);
		ASSERT_EQ(WindowsOf<LogWindow>().size(), 1u);

		GuiDriver::Post(token, command);
		ASSERT_TRUE(GuiDriver::WaitForWindowGone(token));
		for (int32 chat : chats)
			ASSERT_TRUE(GuiDriver::WaitForWindowGone(chat));
		ASSERT_TRUE(GuiDriver::WaitForWindowGone(dialogs[0]));

		// The dialog gave its answer (allow dave) before the sign-out.
		std::string sent = SentUpTo("OUT");
		EXPECT_NE(sent.find(" AL dave@example.com dave@example.com\r\n"), std::string::npos)
		        << sent;
		ASSERT_GE(sent.size(), 5u);
		EXPECT_EQ(sent.substr(sent.size() - 5), "OUT\r\n") << sent;

		ASSERT_TRUE(GuiDriver::WaitUntil([] { return WindowsOf<LoginWindow>().size() == 1; }));
		EXPECT_TRUE(WindowsOf<ContactListWindow>().empty());
		EXPECT_TRUE(WindowsOf<ChatWindow>().empty());
	});
}


TEST_F(ContactListWindowTest, SignOutLeavesOneFreshLoginWindowAndNoChatWindow)
{
	SignOutBy(kSignOut);
}


TEST_F(ContactListWindowTest, ServerSignOutDoesTheSame)
{
	SignOutBy(kSignedOutElsewhere);
}


TEST_F(ContactListWindowTest, ALostConnectionIsToldAndEndsLikeASignOut)
{
	AlertRecorder alerts;
	GuiDriver::Run(app, [&] {
		Open();
		session->Login("alice@example.com", "alice", "NLN");
		EXPECT_EQ(server.ReadLine(), "VER 0 MSNP8 CVR0\r\n");
		server.Close();

		ASSERT_TRUE(alerts.WaitFor(1));
		AlertRecorder::Alert told = alerts.Alerts()[0];
		EXPECT_EQ(told.text, "The connection to the server was lost.");
		EXPECT_EQ(told.type, B_STOP_ALERT);
		EXPECT_TRUE(told.synchronous);
		ASSERT_TRUE(GuiDriver::WaitForWindowGone(token));
		ASSERT_TRUE(GuiDriver::WaitUntil([] { return WindowsOf<LoginWindow>().size() == 1; }));
	});
}


// The server may end a session on purpose (911 or 731 to a later command):
// no connection is lost then, and the user must not be left in a dead list.
TEST_F(ContactListWindowTest, AServerRefusalAfterSignInIsToldAndEndsLikeASignOut)
{
	AlertRecorder alerts;
	GuiDriver::Run(app, [&] {
		Open();
		session->Login("alice@example.com", "alice", "NLN");
		ASSERT_TRUE(ServeSignIn(server, "NLN"));
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return Title() == "Alice (Online)"; }));
		server.Send("911 5\r\n");

		ASSERT_TRUE(alerts.WaitFor(1));
		AlertRecorder::Alert told = alerts.Alerts()[0];
		EXPECT_EQ(told.text, MsnMainSession::kAuthenticationFailedText);
		EXPECT_EQ(told.type, B_STOP_ALERT);
		ASSERT_TRUE(GuiDriver::WaitForWindowGone(token));
		ASSERT_TRUE(GuiDriver::WaitUntil([] { return WindowsOf<LoginWindow>().size() == 1; }));
		EXPECT_TRUE(WindowsOf<ContactListWindow>().empty());
	});
}


TEST_F(ContactListWindowTest, ALostConnectionAfterSignInIsRepairedWithTheWindowsOpen)
{
	AlertRecorder alerts;
	TempConfig config(
	        "dispatch_host = 127.0.0.1\ndispatch_port = " + std::to_string(server.Port()) + "\n");
	GuiDriver::Run(app, [&] {
		int32 chatWindow = ChatWithBobThenLoseTheConnection("BSY", "Alice (Busy)");
		ASSERT_GE(chatWindow, 0);
		// Nobody's presence is known meanwhile.
		EXPECT_TRUE(GuiDriver::WaitUntil(
		        [&] { return store->FindContact("bob@example.com")->GetStatus() == "FLN"; }));
		// A text typed now is shown as waiting.
		Say(chatWindow, "still there?");
		std::string transcript;
		GuiDriver::With(chatWindow, [&](BWindow* w) {
			transcript = static_cast<BTextView*>(w->FindView("textview"))->Text();
		});
		EXPECT_EQ(transcript,
		        "Alice :\n    still there?\n"
		        "    (waiting: it goes out once the connection to the server is back)\n");

		// The new sign-in, with the status she had.
		ASSERT_TRUE(server.Accept());
		std::string others;
		ASSERT_TRUE(ServeSignIn(server, "BSY", &others));
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return Title() == "Alice (Busy)"; }));
		// Her conversation asks for its switchboard again on the new connection.
		EXPECT_EQ(others, "XFR 4 SB\r\n");
		EXPECT_EQ(ChatWindowFor("bob@example.com"), chatWindow);
		EXPECT_EQ(alerts.Count(), 0);
	});
}


// A sign-out while an attempt to reconnect is still connecting to a server
// that never answers ends at once, not when the connect's own bound does.
TEST_F(ContactListWindowTest, ASignOutWhileAnAttemptIsConnectingEndsAtOnce)
{
	typedef std::chrono::steady_clock Clock;
	SilentDispatch silent;
	ASSERT_TRUE(silent.Blocks(200));
	TempConfig config("dispatch_host = 127.0.0.1\ndispatch_port = " + std::to_string(silent.port)
	        + "\nreconnect_max_delay = 1\n");
	GuiDriver::Run(app, [&] {
		Open();
		session->Login("alice@example.com", "alice", "NLN");
		ASSERT_TRUE(ServeSignIn(server, "NLN"));
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return Title() == "Alice (Online)"; }));
		server.Close();
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return Title() == "Alice (Reconnecting…)"; }));
		// The first attempt starts within about a second and then waits on
		// the connect.
		snooze(2500000);

		Clock::time_point start = Clock::now();
		GuiDriver::Post(token, kSignOut);
		ASSERT_TRUE(GuiDriver::WaitUntil([] { return WindowsOf<LoginWindow>().size() == 1; }));
		// Generous: the connect's own bound is 10 s.
		EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
	});
}


// A switchboard's refusal is told without its receive thread waiting for the
// user: with the alert still open, the text is already shown as not
// delivered and a sign-out ends within its bounds.
TEST_F(ContactListWindowTest, ARefusalAlertStillOpenHoldsUpNoSignOut)
{
	typedef std::chrono::steady_clock Clock;
	TempFolder folder;
	History kept((folder.path + "/history.sqlite").c_str());
	history = &kept;
	ScriptedPeer switchboard;
	GuiDriver::Run(app, [&] {
		Open();
		session->Login("alice@example.com", "alice", "NLN");
		ASSERT_TRUE(ServeSignIn(server, "NLN"));
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return Title() == "Alice (Online)"; }));
		Invoke(RowIndex(true));
		int32 chat = ChatWindowFor("bob@example.com");
		ASSERT_GE(chat, 0);
		std::string request = server.ReadLine();
		ASSERT_EQ(request.substr(0, 4), "XFR ");
		Say(chat, "are you there?");
		std::string id = request.substr(4, request.find(' ', 4) - 4);
		server.Send("XFR " + id + " SB " + switchboard.Address() + " CKI 1.2\r\n");
		ASSERT_TRUE(switchboard.Accept());
		ASSERT_TRUE(switchboard.Expect("USR 0 alice@example.com 1.2\r\n"));
		switchboard.Send("USR 0 OK alice@example.com Alice\r\n");
		ASSERT_TRUE(switchboard.Expect("CAL 1 bob@example.com\r\n"));
		switchboard.Send("217 1\r\n");

		// Nobody answers the alert.
		XTest::WindowId refusal = XTest::FindWindow("217");
		ASSERT_NE(refusal, 0u);
		std::string transcript;
		EXPECT_TRUE(GuiDriver::WaitUntil([&] {
			GuiDriver::With(chat, [&](BWindow* w) {
				transcript = static_cast<BTextView*>(w->FindView("textview"))->Text();
			});
			return transcript.find("could not be delivered") != std::string::npos;
		})) << transcript;
		EXPECT_EQ(transcript,
		        "Alice :\n    are you there?\n"
		        "The message to bob@example.com could not be delivered (the server answered "
		        "217):\n    are you there?\n");

		Clock::time_point start = Clock::now();
		GuiDriver::Post(token, kSignOut);
		ASSERT_TRUE(GuiDriver::WaitUntil(
		        [] { return WindowsOf<LoginWindow>().size() == 1; }, std::chrono::seconds(10)));
		// Generous: the sign-out's own bounds are 1 s and 0.5 s.
		EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
		EXPECT_TRUE(XTest::IsShown("217"));
		EXPECT_TRUE(XTest::CloseBox(refusal));
		EXPECT_TRUE(GuiDriver::WaitUntil([] { return !XTest::IsShown("217"); }));
	});

	ASSERT_TRUE(kept.Flush(30000000));
	EXPECT_EQ(UndeliveredTo(kept, "bob@example.com"),
	        (std::vector<std::string> { "are you there?" }));
}


// Signing out (or quitting) while the connection is down: the texts that
// waited for it go with their window, and so do those a switchboard that
// stopped reading did not take in time; the user is told of them all in one
// count, within the sign-out's bound, and the history keeps each as not
// delivered.
void
ContactListWindowTest::EndWithTextsWaiting(uint32 command)
{
	typedef std::chrono::steady_clock Clock;
	AlertRecorder alerts;
	TempConfig config(
	        "dispatch_host = 127.0.0.1\ndispatch_port = " + std::to_string(server.Port()) + "\n");
	TempFolder folder;
	History kept((folder.path + "/history.sqlite").c_str());
	history = &kept;
	ScriptedPeer switchboard;
	const std::string text(1000, 'x');
	int taken = 0;
	GuiDriver::Run(app, [&] {
		int32 chatWindow = ChatWithBobThenLoseTheConnection("NLN", "Alice (Online)");
		ASSERT_GE(chatWindow, 0);
		Say(chatWindow, "one");
		Say(chatWindow, "two");

		// Carol's conversation has a switchboard of its own, which takes
		// texts until it stops reading; then they wait on it.
		MsnChatSession* carol = new MsnChatSession("carol@example.com", "Carol", session);
		BMessage invitation(kChatInvitationAccepted);
		invitation.AddPointer("session", carol);
		window->PostMessage(&invitation);
		GuiDriver::Settle(token);
		ASSERT_GE(ChatWindowFor("carol@example.com"), 0);
		ASSERT_TRUE(carol->Connect(BNetAddress("127.0.0.1", switchboard.Port())));
		ASSERT_TRUE(switchboard.Accept());
		carol->Answer("alice@example.com", "auth", "1");
		ASSERT_TRUE(switchboard.Expect("ANS 0 alice@example.com auth 1\r\n"));
		switchboard.Send("IRO 0 1 1 carol@example.com Carol\r\nANS 0 OK\r\n");
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return carol->IsConnected(); }));
		// Until texts have been refused for half a second: the sending
		// thread is stuck in a write and the queue is full.
		Clock::time_point refusedSince = Clock::time_point::max();
		Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
		while (Clock::now() < limit) {
			if (carol->SendMessage(text.c_str())) {
				taken++;
				refusedSince = Clock::time_point::max();
				continue;
			}
			if (refusedSince == Clock::time_point::max())
				refusedSince = Clock::now();
			else if (Clock::now() - refusedSince > std::chrono::milliseconds(500))
				break;
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		ASSERT_NE(refusedSince, Clock::time_point::max());
		ASSERT_TRUE(carol->IsConnected());

		Clock::time_point start = Clock::now();
		GuiDriver::Post(token, command);
		ASSERT_TRUE(alerts.WaitFor(1));
		// Generous: the sign-out's own bounds are 1 s and 0.5 s.
		EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
		if (command == kSignOut)
			ASSERT_TRUE(GuiDriver::WaitUntil([] { return WindowsOf<LoginWindow>().size() == 1; }));
		else
			ASSERT_TRUE(GuiDriver::WaitForWindowGone(token));
		EXPECT_EQ(alerts.Count(), 1);
	});

	ASSERT_TRUE(kept.Flush(30000000));
	EXPECT_EQ(UndeliveredTo(kept, "bob@example.com"), (std::vector<std::string> { "one", "two" }));
	std::vector<std::string> toCarol = UndeliveredTo(kept, "carol@example.com");
	ASSERT_GT(toCarol.size(), 0u);
	EXPECT_EQ(toCarol, std::vector<std::string>(toCarol.size(), text));
	// Each text Carol's switchboard did not get whole is told once.
	int whole = switchboard.CountWholeMessages();
	EXPECT_EQ(whole + int(toCarol.size()), taken) << whole << " taken whole";

	std::vector<AlertRecorder::Alert> shown = alerts.Alerts();
	ASSERT_EQ(shown.size(), 1u);
	EXPECT_EQ(std::string(shown[0].text.String()),
	        std::to_string(2 + toCarol.size())
	                + " messages could not be delivered: they were still waiting for a "
	                  "connection when the session ended.");
	EXPECT_EQ(shown[0].type, B_WARNING_ALERT);
	// Shown before the application quits, while it can still be seen.
	EXPECT_TRUE(shown[0].synchronous);
}


TEST_F(ContactListWindowTest, ASignOutWhileReconnectingTellsOfTheTextsThatWaited)
{
	EndWithTextsWaiting(kSignOut);
}


TEST_F(ContactListWindowTest, QuittingWhileReconnectingTellsOfThemToo)
{
	EndWithTextsWaiting(B_QUIT_REQUESTED);
}


// The log opened first shows the lines of the conversations opened after it:
// one the user starts and one the other side invites her to.
TEST_F(ContactListWindowTest, TheLogShowsConversationsOpenedAfterIt)
{
	ScriptedPeer started;
	ScriptedPeer invited;
	GuiDriver::Run(app, [&] {
		Open();
		session->Login("alice@example.com", "alice", "NLN");
		ASSERT_TRUE(ServeSignIn(server, "NLN"));
		GuiDriver::Post(token, kShowProtocolLog);
		GuiDriver::Settle(token);
		std::vector<int32> logs = WindowsOf<LogWindow>();
		ASSERT_EQ(logs.size(), 1u);
		auto logged = [&](const std::string& start) {
			bool found = false;
			GuiDriver::With(logs[0], [&](BWindow* w) {
				LogWindow* log = static_cast<LogWindow*>(w);
				for (int32 i = 0; i < log->CountLines() && !found; i++)
					found = std::string(log->LineAt(i).String()).rfind(start, 0) == 0;
			});
			return found;
		};

		// The line as the log shows it: up to the account, then the cookie masked.
		auto masked = [](const std::string& line) {
			size_t account = line.find("alice@example.com ");
			return account == std::string::npos ? line : line.substr(0, account + 18) + "***";
		};
		Invoke(RowIndex(true));
		std::string xfr = server.ReadLine();
		ASSERT_EQ(xfr.rfind("XFR ", 0), 0u) << xfr;
		server.Send(xfr.substr(0, xfr.size() - 2) + " " + started.Address()
		        + " CKI 17262740.1050826919.32308\r\n");
		ASSERT_TRUE(started.Accept());
		std::string usr = started.ReadLine();
		ASSERT_EQ(usr.rfind("USR ", 0), 0u) << usr;
		started.Send("USR 1 OK alice@example.com Alice\r\n");

		// The answer goes out while the window is busy, before it lets the
		// log watch the new conversation: the conversation keeps the line
		// for the log.
		std::string ans;
		GuiDriver::With(token, [&](BWindow*) {
			server.Send("RNG 11752013 " + invited.Address()
			        + " CKI 849102291.520491113 carol@example.com Carol\r\n");
			if (invited.Accept())
				ans = invited.ReadLine();
		});
		ASSERT_EQ(ans.rfind("ANS ", 0), 0u) << ans;
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return ChatWindowFor("carol@example.com") >= 0; }));
		invited.Send("IRO 1 1 1 carol@example.com Carol\r\n");

		for (const std::string& line : { masked(usr), std::string("USR 1 OK alice@example.com"),
		             masked(ans), std::string("IRO 1 1 1 carol@example.com") }) {
			SCOPED_TRACE(line);
			EXPECT_TRUE(GuiDriver::WaitUntil([&] { return logged(line); }));
		}
	});
}


TEST_F(ContactListWindowTest, ContactsComingOnlineAreNotifiedOncePerMinuteWhenAsked)
{
	ASSERT_TRUE(notifications->Ready());
	TempFolder folder;
	std::string path = folder.path + "/chirpa-preferences";
	{
		ChirpaPreferences saved(path.c_str());
		saved.SetBool(ChirpaPreferences::kNotifyOnline, true);
	}
	ChirpaPreferences options(path.c_str());
	// Chat windows of the other tests have shown notices too.
	const size_t earlier = notifications->Calls().size();
	GuiDriver::Run(app, [&] {
		Open(&options);
		EXPECT_TRUE(ItemMarked("Notify me when contacts come online"));
		session->Login("alice@example.com", "alice", "NLN");
		// Carol's presence while the lists still come, and Bob's in the
		// sign-in's own presence lines, are no news.
		ASSERT_TRUE(ServeSignIn(server, "NLN", NULL,
		        "4 2\r\nLSG 0 Other%20Contacts 0\r\nLSG 1 Friends 0\r\n"
		        "LST bob@example.com Bob 1 1\r\nNLN NLN carol@example.com Carol\r\n"
		        "LST carol@example.com Carol 1 1\r\nLST dave@example.com Dave 1 0\r\n"
		        "LST eve@example.com Eve 1 0\r\n"));
		server.Send("FLN bob@example.com\r\nILN 5 NLN bob@example.com Bob\r\n");
		// Bob comes online, twice within the minute: one notice.
		server.Send("FLN bob@example.com\r\nNLN NLN bob@example.com Bob%20B\r\n"
		            "FLN bob@example.com\r\nNLN AWY bob@example.com Bob%20B\r\n"
		            "FLN carol@example.com\r\nNLN BSY carol@example.com Carol\r\n");
		ASSERT_TRUE(notifications->WaitFor(earlier + 2));
		std::vector<NotificationServer::Call> all = notifications->Calls();
		std::vector<NotificationServer::Call> calls(all.begin() + earlier, all.end());
		EXPECT_EQ(calls[0].summary, "Bob B is online");
		EXPECT_EQ(calls[0].body, "");
		EXPECT_EQ(calls[0].icon, "chirpa");
		EXPECT_EQ(calls[1].summary, "Carol is online");

		// Turned off (and saved so), Dave's coming online shows nothing; Eve's,
		// after it is turned on again, is the next notice.
		GuiDriver::Post(token, kNotifyOnline);
		GuiDriver::Settle(token);
		EXPECT_FALSE(ItemMarked("Notify me when contacts come online"));
		EXPECT_FALSE(
		        ChirpaPreferences(path.c_str()).GetBool(ChirpaPreferences::kNotifyOnline, true));
		server.Send("NLN NLN dave@example.com Dave\r\n");
		ASSERT_TRUE(GuiDriver::WaitUntil(
		        [&] { return store->FindContact("dave@example.com")->GetStatus() == "NLN"; }));
		GuiDriver::Settle(token);
		GuiDriver::Post(token, kNotifyOnline);
		server.Send("NLN NLN eve@example.com Eve\r\n");
		ASSERT_TRUE(notifications->WaitFor(earlier + 3));
		EXPECT_EQ(notifications->Calls()[earlier + 2].summary, "Eve is online");

		// Activating Bob's notice opens a conversation with him.
		notifications->Activate(calls[0].id);
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return ChatWindowFor("bob@example.com") >= 0; }));
		EXPECT_EQ(notifications->Calls().size(), earlier + 3);
	});
}

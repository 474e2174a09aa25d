#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <Keyring.h>

#include "HistoryDatabase.h"
#include "LocalService.h"
#include "MsnPreferences.h"
#include "TestSupport.h"
#include "XTest.h"

extern char** environ;

namespace {

// Alice has Bob and Carol in "Friends"; Dave exists but is on nobody's list.
// Carol's nickname mixes scripts, as the windows must draw every one.
const char* const kAccounts = R"({"accounts": {
  "alice@example.com": {"password": "alice", "nickname": "Alice",
    "groups": {"0": "Other Contacts", "1": "Friends"},
    "contacts": {"bob@example.com": {"lists": ["FL", "AL", "RL"], "groups": [1]},
                 "carol@example.com": {"lists": ["FL", "AL", "RL"], "groups": [1]}}},
  "bob@example.com": {"password": "bob", "nickname": "Bob",
    "contacts": {"alice@example.com": {"lists": ["FL", "AL", "RL"]}}},
  "carol@example.com": {"password": "carol", "nickname": "Zoë 日本語 Ωμέγα مرحبا 🙂",
    "contacts": {"alice@example.com": {"lists": ["FL", "AL", "RL"]}}},
  "dave@example.com": {"password": "dave", "nickname": "Dave"},
  "erin@example.com": {"password": "Wq7Zp3LkT9vRx2Nm4Hs8", "nickname": "Erin",
    "contacts": {"alice@example.com": {"lists": ["FL", "AL", "RL"]}}}
}})";

// Long enough to leave the strings' inline room, so its copies are blocks of
// their own, and found nowhere else in a memory image.
const char* const kErinPassword = "Wq7Zp3LkT9vRx2Nm4Hs8";

const char* const kCarolNickname = "Zoë 日本語 Ωμέγα مرحبا 🙂";

// Where the menus of the contact list window are, in window coordinates.
const int kMenuY = 9;
const int kFileX = 18;
const int kActionsX = 62;
const int kOptionsX = 125;
const int kHelpX = 178;
// The middle of the first row of the list below the menu bar; rows are 20
// pixels apart.
const int kFirstRowY = 30;
const int kRowStep = 20;

// Checks that run xdotool are spaced out; every wait is bounded.
const std::chrono::seconds kWaitLimit(30);
const std::chrono::milliseconds kXPoll(50);

const char* const kSanitizerReports[] = { "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
	"WARNING: ThreadSanitizer", "runtime error:" };


// A click at x, y in window. xdotool's --sync would wait for ever when the
// pointer is there already (the same menu twice), so none here.
bool
Click(XTest::WindowId window, int x, int y, int count = 1)
{
	return XTest::Run("xdotool mousemove --window " + std::to_string(window) + " "
	        + std::to_string(x) + " " + std::to_string(y) + " click --repeat "
	        + std::to_string(count) + " --delay 80 1");
}


bool
MoveTo(XTest::WindowId window, int x, int y)
{
	return XTest::Run("xdotool windowmove " + std::to_string(window) + " " + std::to_string(x) + " "
	        + std::to_string(y));
}


std::string
Repeat(const std::string& key, int count)
{
	std::string keys;
	for (int i = 0; i < count; i++)
		keys += key + " ";
	return keys;
}


// One chirpa process with a settings folder of its own, pointed at the service.
class Client {
public:
	// The program starts in the working folder when one is given (where its
	// file chooser opens).
	Client(const LocalService& service, const std::string& name,
	        const std::string& workingFolder = "")
	    : settings(service.DataFolder() + "/client-" + name)
	    , errors(settings + "/stderr")
	{
		std::filesystem::create_directories(settings);
		std::vector<std::string> variables;
		for (char** entry = environ; *entry != NULL; entry++) {
			std::string variable(*entry);
			if (variable.rfind("XDG_CONFIG_HOME=", 0) != 0
			        && variable.rfind("XDG_DATA_HOME=", 0) != 0
			        && variable.rfind("CHIRPA_CONFIG=", 0) != 0)
				variables.push_back(variable);
		}
		variables.push_back("XDG_CONFIG_HOME=" + settings);
		variables.push_back("XDG_DATA_HOME=" + settings + "/data");
		variables.push_back("CHIRPA_CONFIG=" + service.ConfigPath());
		std::vector<char*> env;
		for (std::string& variable : variables)
			env.push_back(variable.data());
		env.push_back(NULL);

		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(
		        &actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (!workingFolder.empty())
			posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
		const char* argv[] = { CHIRPA_PROGRAM, NULL };
		if (posix_spawn(&pid, CHIRPA_PROGRAM, &actions, NULL, const_cast<char* const*>(argv),
		            env.data())
		        != 0) {
			pid = -1;
		}
		posix_spawn_file_actions_destroy(&actions);
	}

	~Client()
	{
		if (pid > 0) {
			kill(pid, SIGKILL);
			waitpid(pid, NULL, 0);
		}
	}

	// The exit status once the program has ended by itself, or -1.
	int WaitForExit(int seconds = 60)
	{
		int status = -1;
		bool ended = WaitUntil([&] { return pid > 0 && waitpid(pid, &status, WNOHANG) == pid; },
		        std::chrono::seconds(seconds));
		if (!ended)
			return -1;
		pid = -1;
		return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}

	// What the sanitizers reported, if anything.
	std::string SanitizerReport() const
	{
		std::string text = ReadFile(errors);
		for (const char* report : kSanitizerReports) {
			if (text.find(report) != std::string::npos)
				return text;
		}
		return "";
	}

	bool IsRunning() const { return pid > 0; }
	pid_t Pid() const { return pid; }

	const std::string settings;

private:
	const std::string errors;
	pid_t pid = -1;
};


class JourneyTest : public testing::Test {
protected:
	void SetUp() override
	{
		if (!service.IsAvailable())
			GTEST_SKIP() << service.Problem();
		ASSERT_TRUE(service.Start(kAccounts)) << service.Problem();
	}

	// Lines of the service's log that contain every one of the parts.
	int CountLog(std::initializer_list<std::string> parts)
	{
		std::istringstream log(ReadFile(service.DataFolder() + "/chirpa-service.log"));
		int count = 0;
		for (std::string line; std::getline(log, line);) {
			bool all = true;
			for (const std::string& part : parts)
				all = all && line.find(part) != std::string::npos;
			count += all ? 1 : 0;
		}
		return count;
	}

	::testing::AssertionResult WaitForLog(std::initializer_list<std::string> parts, int atLeast = 1)
	{
		if (WaitUntil([&] { return CountLog(parts) >= atLeast; }))
			return ::testing::AssertionSuccess();
		std::string wanted;
		for (const std::string& part : parts)
			wanted += "[" + part + "]";
		return ::testing::AssertionFailure() << "the service never logged " << wanted;
	}

	// Types the account and password into the one login window on screen and
	// presses Enter; the contact list window's id.
	XTest::WindowId SignIn(
	        const std::string& account, const std::string& password, const std::string& title)
	{
		XTest::WindowId login = XTest::FindWindow("Login");
		if (login == 0)
			return 0;
		XTest::Key(login, "ctrl+a");
		XTest::Type(login, account);
		XTest::Key(login, "Tab");
		XTest::Type(login, password);
		XTest::Key(login, "Return");
		XTest::WindowId list = XTest::FindWindow(title);
		if (list == 0)
			fprintf(stderr, "no window \"%s\" (screen in %s)\n", title.c_str(),
			        XTest::Screenshot("sign-in-failure").c_str());
		// The login window may linger a while after the list shows (a slow
		// build): the next sign-in must not type into this one.
		if (list != 0)
			WaitUntil([] { return !XTest::IsShown("Login"); }, std::chrono::seconds(10), kXPoll);
		return list;
	}

	// Opens the menu under x in the window's menu bar and presses keys in it.
	static bool Menu(XTest::WindowId window, int x, const std::string& keys)
	{
		return XTest::ChooseFromMenu(window, x, kMenuY, keys);
	}

	static bool DoubleClickRow(XTest::WindowId window, int row)
	{
		return Click(window, 60, kFirstRowY + row * kRowStep, 2);
	}

	static bool Say(XTest::WindowId chat, const std::string& text)
	{
		return XTest::Type(chat, text) && XTest::Key(chat, "Return");
	}

	static std::string Shot(XTest::WindowId window, const std::string& name)
	{
		const char* build = getenv("CHIRPA_BUILD_DIR");
		std::string folder = std::string(build != NULL ? build : ".") + "/screenshots";
		std::filesystem::create_directories(folder);
		// Runs under a window manager keep their own pictures beside the others.
		const char* suffix = getenv("CHIRPA_SCREENSHOT_SUFFIX");
		std::string path = folder + "/" + name + (suffix != NULL ? suffix : "") + ".png";
		XTest::Run("import -window " + std::to_string(window) + " " + XTest::Quote(path));
		return path;
	}

	struct Chats {
		XTest::WindowId alice = 0;
		XTest::WindowId bob = 0;
	};

	// With Alice and Bob signed in: Alice opens a conversation with Bob and
	// says text; Bob's window opens by itself with the line in it. Both
	// windows are 0 when that failed.
	Chats OpenChatWithBob(
	        XTest::WindowId aliceList, XTest::WindowId bobList, const std::string& text)
	{
		Chats chats;
		MoveTo(bobList, 700, 100);
		// Without groups Bob, online, is the first row of Alice's list.
		if (!Menu(aliceList, kOptionsX, "Down Right Return") || !DoubleClickRow(aliceList, 0))
			return chats;
		XTest::WindowId alice = XTest::FindWindow("Bob");
		if (alice == 0)
			return chats;
		MoveTo(alice, 200, 400);
		if (!Say(alice, text))
			return chats;
		EXPECT_TRUE(WaitForLog({ "sb#", "<< MSG ", text }));
		XTest::WindowId bob = XTest::FindWindow("Alice");
		if (bob == 0)
			return chats;
		MoveTo(bob, 700, 400);
		chats.alice = alice;
		chats.bob = bob;
		return chats;
	}

	// The lines of the client's history, oldest first.
	static std::vector<HistoryLine> HistoryOf(const Client& client, const char* own)
	{
		HistoryDatabase history;
		std::vector<HistoryLine> lines;
		std::string path = client.settings + "/data/chirpa/history.sqlite";
		EXPECT_EQ(history.Open(path.c_str(), HistoryDatabase::kReadOnly), B_OK);
		EXPECT_EQ(history.AllLines(own, &lines), B_OK);
		return lines;
	}

	static void ExpectCleanExit(Client& client)
	{
		EXPECT_EQ(client.WaitForExit(), 0);
		EXPECT_EQ(client.SanitizerReport(), "");
	}

	// File -> Quit on a client whose texts may still wait for a contact who
	// has left: the count of those given up is told before the program
	// ends, and the alert is answered here. Then the program ends cleanly.
	static void QuitTellingWhatWasGivenUp(XTest::WindowId list, Client& client)
	{
		ASSERT_TRUE(Menu(list, kFileX, "Down Down Down Return"));
		int status = -1;
		auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (status == -1 && std::chrono::steady_clock::now() < limit) {
			status = client.WaitForExit(1);
			if (status == -1 && XTest::IsShown("Not delivered")) {
				fprintf(stderr, "answering the alert of texts given up at quit\n");
				XTest::Key(XTest::FindWindow("Not delivered"), "Return");
			}
		}
		EXPECT_EQ(status, 0);
		EXPECT_EQ(client.SanitizerReport(), "");
	}

	LocalService service;
};

} // namespace


TEST_F(JourneyTest, SignInAndEveryMenuCommandReachTheServer)
{
	Client alice(service, "alice");
	XTest::WindowId list = SignIn("alice@example.com", "alice", "Alice (Online)");
	ASSERT_NE(list, 0u);
	EXPECT_TRUE(WaitForLog({ "ns#", "<< USR ", " TWN S ****" }));
	EXPECT_TRUE(WaitForLog({ "ns#", "<< CHG ", " NLN 0" }));

	// The protocol log shows the traffic from now on.
	ASSERT_TRUE(Menu(list, kHelpX, "Down Return"));
	XTest::WindowId log = XTest::FindWindow("Log");
	ASSERT_NE(log, 0u);

	struct Status {
		const char* code;
		const char* title;
	};
	const Status statuses[] = {
		{ "AWY", "Alice (Away)" },
		{ "IDL", "Alice (Idle)" },
		{ "BSY", "Alice (Busy)" },
		{ "BRB", "Alice (Be right back)" },
		{ "PHN", "Alice (On the phone)" },
		{ "LUN", "Alice (Lunch)" },
		{ "HDN", "Alice (Hidden)" },
		{ "NLN", "Alice (Online)" },
	};
	for (int i = 0; i < 8; i++) {
		SCOPED_TRACE(statuses[i].code);
		int before = CountLog({ "<< CHG ", std::string(" ") + statuses[i].code + " 0" });
		int item = (i + 1) % 8; // the menu's order starts with "Online"
		ASSERT_TRUE(Menu(list, kActionsX, "Down Right " + Repeat("Down", item) + "Return"));
		EXPECT_TRUE(
		        WaitForLog({ "<< CHG ", std::string(" ") + statuses[i].code + " 0" }, before + 1));
		EXPECT_NE(XTest::FindWindow(statuses[i].title), 0u);
	}

	ASSERT_TRUE(Menu(list, kActionsX, "Down Down Return"));
	XTest::WindowId dialog = XTest::FindWindow("Change nickname");
	ASSERT_NE(dialog, 0u);
	XTest::Key(dialog, "ctrl+a");
	ASSERT_TRUE(Say(dialog, "Alice W"));
	EXPECT_TRUE(WaitForLog({ "<< REA ", " alice@example.com Alice%20W" }));
	EXPECT_NE(XTest::FindWindow("Alice W (Online)"), 0u);

	ASSERT_TRUE(Menu(list, kActionsX, "Down Down Down Return"));
	dialog = XTest::FindWindow("Add contact");
	ASSERT_NE(dialog, 0u);
	ASSERT_TRUE(Say(dialog, "dave@example.com"));
	EXPECT_TRUE(WaitForLog({ "<< ADD ", " FL dave@example.com dave@example.com" }));

	// No groups, then by nickname: Bob is the first row.
	ASSERT_TRUE(Menu(list, kOptionsX, "Down Right Return"));
	ASSERT_TRUE(Menu(list, kOptionsX, "Down Down Right Down Return"));
	ASSERT_TRUE(Click(list, 60, kFirstRowY));
	ASSERT_TRUE(Menu(list, kActionsX, Repeat("Down", 4) + "Return"));
	EXPECT_TRUE(WaitForLog({ "<< ADD ", " BL bob@example.com bob@example.com" }));
	// Each change of Bob's lists redraws his row; pick it again.
	ASSERT_TRUE(Click(list, 60, kFirstRowY));
	ASSERT_TRUE(Menu(list, kActionsX, Repeat("Down", 5) + "Return"));
	EXPECT_TRUE(WaitForLog({ "<< REM ", " BL bob@example.com" }));
	ASSERT_TRUE(Click(list, 60, kFirstRowY));
	ASSERT_TRUE(Menu(list, kActionsX, Repeat("Down", 6) + "Return"));
	EXPECT_TRUE(WaitForLog({ "<< REM ", " FL bob@example.com" }));

	// Every grouping, sort order and display; the last of each is kept.
	for (int i = 0; i < 3; i++)
		ASSERT_TRUE(Menu(list, kOptionsX, "Down Right " + Repeat("Down", i) + "Return"));
	for (int i = 2; i >= 0; i--)
		ASSERT_TRUE(Menu(list, kOptionsX, "Down Down Right " + Repeat("Down", i) + "Return"));
	for (int i = 0; i < 4; i++)
		ASSERT_TRUE(Menu(list, kOptionsX, "Down Down Down Right " + Repeat("Down", i) + "Return"));
	Shot(list, "journey-contact-list-window");

	Shot(log, "journey-log-window");
	ASSERT_TRUE(Menu(list, kHelpX, "Down Down Return"));
	XTest::WindowId about = XTest::FindWindow("Info");
	ASSERT_NE(about, 0u);
	XTest::Key(about, "Return");
	EXPECT_TRUE(WaitUntil([] { return !XTest::IsShown("Info"); }, kWaitLimit, kXPoll));

	// Nothing is saved before the program ends.
	EXPECT_FALSE(std::filesystem::exists(alice.settings + "/chirpasettings"));

	int outs = CountLog({ "ns#", "<< OUT" });
	ASSERT_TRUE(Menu(list, kFileX, "Down Down Return"));
	EXPECT_TRUE(WaitForLog({ "ns#", "<< OUT" }, outs + 1));
	list = SignIn("alice@example.com", "alice", "Alice W (Online)");
	ASSERT_NE(list, 0u);
	ASSERT_TRUE(Menu(list, kFileX, "Down Down Down Return"));
	ExpectCleanExit(alice);

	// The settings file, written at the end, holds the last choices.
	setenv("XDG_CONFIG_HOME", alice.settings.c_str(), 1);
	MsnPreferences saved;
	EXPECT_EQ(saved.groupmethod, 3);
	EXPECT_EQ(saved.sortmethod, 2);
	EXPECT_EQ(saved.displaymethod, 4);
}


TEST_F(JourneyTest, TwoPeopleTalk)
{
	Client alice(service, "alice");
	XTest::WindowId aliceList = SignIn("alice@example.com", "alice", "Alice (Online)");
	ASSERT_NE(aliceList, 0u);
	Client bob(service, "bob");
	XTest::WindowId bobList = SignIn("bob@example.com", "bob", "Bob (Online)");
	ASSERT_NE(bobList, 0u);
	Chats chats = OpenChatWithBob(aliceList, bobList, "hello bob");
	ASSERT_NE(chats.bob, 0u);
	XTest::WindowId aliceChat = chats.alice;
	XTest::WindowId bobChat = chats.bob;

	// Bob answers in the window that opened by itself.
	ASSERT_TRUE(Say(bobChat, "hi alice"));
	EXPECT_TRUE(WaitForLog({ "sb#", ">> MSG bob@example.com Bob ", "hi alice" }));
	std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the last redraw
	Shot(aliceChat, "journey-chat-alice");
	Shot(bobChat, "journey-chat-bob");

	ASSERT_TRUE(Menu(bobList, kFileX, "Down Down Down Return"));
	ExpectCleanExit(bob);
	ASSERT_TRUE(Menu(aliceList, kFileX, "Down Down Down Return"));
	ExpectCleanExit(alice);

	// Both histories hold the two lines once each, in order, under one
	// conversation with the other.
	struct Side {
		const Client& client;
		const char* own;
		const char* other;
	} sides[] = { { alice, "alice@example.com", "bob@example.com" },
		{ bob, "bob@example.com", "alice@example.com" } };
	for (const Side& side : sides) {
		SCOPED_TRACE(side.own);
		std::vector<HistoryLine> lines = HistoryOf(side.client, side.own);
		ASSERT_EQ(lines.size(), 2u);
		EXPECT_STREQ(lines[0].text.String(), "hello bob");
		EXPECT_STREQ(lines[0].sender.String(), "alice@example.com");
		EXPECT_STREQ(lines[1].text.String(), "hi alice");
		EXPECT_STREQ(lines[1].sender.String(), "bob@example.com");
		EXPECT_STREQ(lines[0].participants.String(), side.other);
		EXPECT_EQ(lines[0].conversation, lines[1].conversation);
	}
}


namespace {

struct Geometry {
	int x = 0;
	int y = 0;
	int width = 0;
	int height = 0;
};


// Where the window's inside is on the screen, and its size.
Geometry
GeometryOf(XTest::WindowId window)
{
	Geometry geometry;
	std::string info;
	if (!XTest::Run("xwininfo -id " + std::to_string(window), &info))
		return geometry;
	auto field = [&](const std::string& name) {
		size_t at = info.find(name);
		return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + name.size());
	};
	geometry.x = field("Absolute upper-left X:");
	geometry.y = field("Absolute upper-left Y:");
	geometry.width = field("Width:");
	geometry.height = field("Height:");
	return geometry;
}


// The chat window's transfer strip, as laid out with one other participant
// and one row: the strip sits above the input line, 10 pixels in from the
// left, its buttons at the right end of the row, the progress bar beside
// them.
const int kStripRowHeight = 46;
const int kOneParticipant = 20;
const int kStripButtonWidth = 76;
const int kStripMargin = 6;

int
StripTop(const Geometry& chat)
{
	return chat.height - 1 - kOneParticipant - 36 - kStripRowHeight;
}


// The middle of the first button of a row with count buttons, in window
// coordinates.
std::pair<int, int>
StripButton(const Geometry& chat, int count)
{
	int stripWidth = chat.width - 1 - 20;
	int left = 10 + stripWidth - count * (kStripButtonWidth + kStripMargin);
	return { left + kStripButtonWidth / 2, StripTop(chat) + 21 + 10 };
}


// The share of the first row's progress bar that is filled, from the
// screen's pixels along its middle; the bar reaches up to the row's buttons.
double
BarFilled(const Geometry& chat, int buttons)
{
	int stripWidth = chat.width - 1 - 20;
	int left = 10 + kStripMargin + 2;
	int right = 10 + stripWidth - kStripMargin - buttons * (kStripButtonWidth + kStripMargin) - 2;
	if (right <= left)
		return -1;
	std::vector<unsigned> pixels
	        = XTest::Grab(chat.x + left, chat.y + StripTop(chat) + 31, right - left, 1);
	if (pixels.empty())
		return -1;
	int filled = 0;
	for (unsigned pixel : pixels)
		filled += pixel == 0x3C78C8 ? 1 : 0;
	return static_cast<double>(filled) / static_cast<double>(pixels.size());
}

} // namespace


// Alice picks a file with the chooser (Ctrl+O) and Bob accepts it with a
// click; it arrives whole while they go on talking.
TEST_F(JourneyTest, AFileGoesFromOneChatWindowToTheOther)
{
	std::string folder = service.DataFolder() + "/alice-files";
	std::filesystem::create_directories(folder);
	std::string content;
	for (uint32_t i = 0; i < 3 * 1024 * 1024 + 77; i++)
		content += static_cast<char>((i * 7919u) >> 5);
	std::ofstream(folder + "/holiday photos.bin", std::ios::binary) << content;

	Client alice(service, "alice", folder);
	XTest::WindowId aliceList = SignIn("alice@example.com", "alice", "Alice (Online)");
	ASSERT_NE(aliceList, 0u);
	Client bob(service, "bob");
	std::string downloads = bob.settings + "/downloads";
	std::ofstream(bob.settings + "/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads << "\"\n";
	XTest::WindowId bobList = SignIn("bob@example.com", "bob", "Bob (Online)");
	ASSERT_NE(bobList, 0u);
	Chats chats = OpenChatWithBob(aliceList, bobList, "a file for you");
	ASSERT_NE(chats.bob, 0u);
	XTest::WindowId aliceChat = chats.alice;
	XTest::WindowId bobChat = chats.bob;

	ASSERT_TRUE(XTest::Key(aliceChat, "ctrl+o"));
	XTest::WindowId chooser = XTest::FindWindow("Send a file");
	ASSERT_NE(chooser, 0u);
	XTest::Key(chooser, "ctrl+a");
	XTest::Type(chooser, "holiday photos.bin");
	XTest::Key(chooser, "Return");
	// (The service's log shows only the first 240 bytes of each payload.)
	EXPECT_TRUE(WaitForLog({ ">> MSG alice@example.com Alice ", "Invitation-Command: INVITE" }));

	// Bob's window shows the offer; a click on Accept takes it.
	Geometry bobGeometry = GeometryOf(bobChat);
	ASSERT_GT(bobGeometry.width, 0);
	std::pair<int, int> accept = StripButton(bobGeometry, 2);
	std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the row's first draw
	Shot(bobChat, "journey-file-offered-bob");
	ASSERT_TRUE(Click(bobChat, accept.first, accept.second));
	EXPECT_TRUE(WaitForLog({ ">> MSG bob@example.com Bob ", "Invitation-Command: ACCEPT" }));
	EXPECT_TRUE(WaitForLog(
	        { ">> MSG alice@example.com Alice ", "Invitation-Command: ACCEPT", "AuthCookie: " }));

	std::string received = downloads + "/holiday photos.bin";
	EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(received); }));
	EXPECT_TRUE(ReadFile(received) == content) << "the file arrived changed";
	EXPECT_FALSE(std::filesystem::exists(received + ".part"));

	Geometry aliceGeometry = GeometryOf(aliceChat);
	ASSERT_GT(aliceGeometry.width, 0);
	// Both bars end full: Bob's beside Open folder and Clear, Alice's beside
	// Clear.
	EXPECT_TRUE(WaitUntil([&] { return BarFilled(bobGeometry, 2) > 0.97; }))
	        << "Bob's bar: " << BarFilled(bobGeometry, 2);
	EXPECT_TRUE(WaitUntil([&] { return BarFilled(aliceGeometry, 1) > 0.97; }))
	        << "Alice's bar: " << BarFilled(aliceGeometry, 1);
	Shot(bobChat, "journey-file-received-bob");
	Shot(aliceChat, "journey-file-sent-alice");

	ASSERT_TRUE(Say(bobChat, "got it, thanks"));
	EXPECT_TRUE(WaitForLog({ "sb#", ">> MSG bob@example.com Bob ", "got it, thanks" }));
	ASSERT_TRUE(Menu(bobList, kFileX, "Down Down Down Return"));
	ExpectCleanExit(bob);
	ASSERT_TRUE(Menu(aliceList, kFileX, "Down Down Down Return"));
	ExpectCleanExit(alice);

	// The conversation around the file is in both histories, in order.
	for (const Client* side : { &alice, &bob }) {
		std::vector<HistoryLine> lines
		        = HistoryOf(*side, side == &alice ? "alice@example.com" : "bob@example.com");
		ASSERT_EQ(lines.size(), 2u);
		EXPECT_STREQ(lines[0].text.String(), "a file for you");
		EXPECT_STREQ(lines[1].text.String(), "got it, thanks");
	}
}


// The service cuts Alice off and keeps her out a while: her windows stay, the
// list's title says so, and the line she types meanwhile reaches Bob once
// she is back.
TEST_F(JourneyTest, ALineTypedWhileReconnectingReachesTheOtherOnce)
{
	Client alice(service, "alice");
	XTest::WindowId aliceList = SignIn("alice@example.com", "alice", "Alice (Online)");
	ASSERT_NE(aliceList, 0u);
	Client bob(service, "bob");
	XTest::WindowId bobList = SignIn("bob@example.com", "bob", "Bob (Online)");
	ASSERT_NE(bobList, 0u);
	Chats chats = OpenChatWithBob(aliceList, bobList, "before the drop");
	ASSERT_NE(chats.bob, 0u);
	EXPECT_TRUE(WaitForLog({ "sb#", ">> MSG alice@example.com ", "before the drop" }));

	ASSERT_TRUE(service.Control("hold alice@example.com\ndrop alice@example.com"));
	EXPECT_EQ(XTest::FindWindow("Alice (Reconnecting\xE2\x80\xA6)"), aliceList);
	EXPECT_TRUE(WaitForLog({ "ds#", "<< USR ", " TWN I alice@example.com" }, 2));
	ASSERT_TRUE(Say(chats.alice, "typed in the gap"));
	std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the last redraw
	Shot(chats.alice, "journey-chat-reconnecting");
	EXPECT_EQ(CountLog({ "<< MSG ", "typed in the gap" }), 0);
	EXPECT_TRUE(XTest::IsShown("Bob"));

	ASSERT_TRUE(service.Control("release alice@example.com"));
	EXPECT_EQ(XTest::FindWindow("Alice (Online)", 60), aliceList);
	EXPECT_TRUE(WaitForLog({ "sb#", ">> MSG alice@example.com ", "typed in the gap" }));
	EXPECT_EQ(XTest::FindWindow("Bob", 0), chats.alice);

	ASSERT_TRUE(Menu(bobList, kFileX, "Down Down Down Return"));
	ExpectCleanExit(bob);
	ASSERT_TRUE(Menu(aliceList, kFileX, "Down Down Down Return"));
	ExpectCleanExit(alice);

	// Delivered once, and both transcripts hold each line once, in order.
	EXPECT_EQ(CountLog({ "sb#", ">> MSG alice@example.com ", "typed in the gap" }), 1);
	for (const Client* side : { &alice, &bob }) {
		SCOPED_TRACE(side->settings);
		std::vector<std::string> texts;
		for (const HistoryLine& line :
		        HistoryOf(*side, side == &alice ? "alice@example.com" : "bob@example.com"))
			texts.push_back(line.text.String());
		EXPECT_EQ(texts, (std::vector<std::string> { "before the drop", "typed in the gap" }));
	}
}


TEST_F(JourneyTest, SignOutWithTwoConversationsWhileBothKeepSending)
{
	Client alice(service, "alice");
	XTest::WindowId aliceList = SignIn("alice@example.com", "alice", "Alice (Online)");
	ASSERT_NE(aliceList, 0u);
	Client bob(service, "bob");
	XTest::WindowId bobList = SignIn("bob@example.com", "bob", "Bob (Online)");
	ASSERT_NE(bobList, 0u);
	Client carol(service, "carol");
	XTest::WindowId carolList
	        = SignIn("carol@example.com", "carol", std::string(kCarolNickname) + " (Online)");
	ASSERT_NE(carolList, 0u);
	// Out of the way of Alice's list, which gets the clicks.
	MoveTo(bobList, 700, 100);
	MoveTo(carolList, 700, 500);

	ASSERT_TRUE(Menu(aliceList, kOptionsX, "Down Right Return"));
	const char* names[] = { "Bob", kCarolNickname };
	for (int row = 0; row < 2; row++) {
		ASSERT_TRUE(DoubleClickRow(aliceList, row));
		XTest::WindowId chat = XTest::FindWindow(names[row]);
		ASSERT_NE(chat, 0u) << names[row];
		ASSERT_TRUE(Say(chat, std::string("hello ") + names[row]));
	}
	// Bob's and Carol's windows, both titled "Alice".
	std::vector<XTest::WindowId> others;
	ASSERT_TRUE(WaitUntil(
	        [&] {
		        std::string found;
		        XTest::Run("xdotool search --onlyvisible --name '^Alice$' || true", &found);
		        others.clear();
		        std::istringstream ids(found);
		        for (XTest::WindowId id; ids >> id;)
			        others.push_back(id);
		        return others.size() == 2;
	        },
	        kWaitLimit, kXPoll));

	// They keep writing to Alice; the input is shared, so one sender at a time.
	std::mutex inputLock;
	std::atomic<bool> stop { false };
	std::atomic<int> sent { 0 };
	std::thread senders([&] {
		while (!stop) {
			for (XTest::WindowId chat : others) {
				std::lock_guard<std::mutex> guard(inputLock);
				Say(chat, "ping " + std::to_string(sent++));
			}
		}
	});
	EXPECT_TRUE(WaitForLog({ ">> MSG ", "ping " }, 4));
	{
		std::lock_guard<std::mutex> guard(inputLock);
		EXPECT_TRUE(Menu(aliceList, kFileX, "Down Down Return"));
	}
	EXPECT_NE(XTest::FindWindow("Login"), 0u);
	EXPECT_TRUE(WaitUntil([] { return !XTest::IsShown("Bob") && !XTest::IsShown(kCarolNickname); },
	        kWaitLimit, kXPoll));
	int after = sent;
	WaitUntil([&] { return sent >= after + 4; });
	stop = true;
	senders.join();

	// Alice left the notification server and both conversations.
	EXPECT_TRUE(WaitForLog({ "<< OUT" }, 3));
	XTest::CloseBox(XTest::FindWindow("Login"));
	ExpectCleanExit(alice);
	QuitTellingWhatWasGivenUp(bobList, bob);
	QuitTellingWhatWasGivenUp(carolList, carol);
}


// A signed-in client keeps the password for signing in again, but no copy of
// it in the clear: the field's, the settings record's, the sign-in's, the
// Passport request's and the TLS buffer's copies are wiped or masked. Once
// typed, once saved in the keyring and filled in from there. The image is
// taken as root or with CAP_SYS_PTRACE, which reach a process that keeps
// itself out of core dumps, as an attacker with those rights would; the
// program runs as it is released, with no switch of its own for the test.
TEST_F(JourneyTest, ASignedInClientsMemoryHoldsNoClearPassword)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	GTEST_SKIP() << "a sanitizer's shadow memory makes the image too large to read";
#endif
	if (std::system("command -v gcore >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "needs gcore (package gdb)";
	const std::string password(kErinPassword);
	for (bool saved : { false, true }) {
		SCOPED_TRACE(saved ? "saved in the keyring" : "typed");
		std::string name = saved ? "erin-saved" : "erin";
		if (saved) {
			// The record of an earlier run that pressed "Save this settings".
			std::string folder = service.DataFolder() + "/client-" + name;
			std::filesystem::create_directories(folder);
			setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
			MsnPreferences preferences;
			preferences.account = "erin@example.com";
			preferences.SetPassword(kErinPassword);
			ASSERT_EQ(preferences.Save(), B_OK);
		}
		Client erin(service, name);
		XTest::WindowId list;
		if (saved) {
			XTest::WindowId login = XTest::FindWindow("Login");
			ASSERT_NE(login, 0u);
			XTest::Key(login, "Return");
			list = XTest::FindWindow("Erin (Online)");
		} else {
			list = SignIn("erin@example.com", kErinPassword, "Erin (Online)");
		}
		ASSERT_NE(list, 0u);
		// The status follows the list's synchronisation: the sign-in is complete.
		ASSERT_TRUE(WaitForLog({ "<< CHG ", " NLN 0" }, saved ? 2 : 1));

		std::string prefix = erin.settings + "/core";
		std::string command = "timeout 120 gcore -o " + XTest::Quote(prefix) + " "
		        + std::to_string(erin.Pid()) + " >/dev/null 2>&1";
		ASSERT_EQ(std::system(command.c_str()), 0) << "gcore could not read the process";
		std::string core = prefix + "." + std::to_string(erin.Pid());
		std::string image = ReadFile(core);
		std::filesystem::remove(core);
		// The image is whole: the account it signed in with is in it.
		ASSERT_NE(image.find("erin@example.com"), std::string::npos);
		// Nor any half of it, as a copy cut short would leave.
		for (const std::string& piece : { password, password.substr(0, password.size() / 2),
		             password.substr(password.size() / 2) })
			EXPECT_EQ(image.find(piece), std::string::npos) << piece;
	}
	BKeyring::ClearPassword("erin@example.com");
}

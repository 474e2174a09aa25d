/*
 * Runs the real application and drives its login window as a user would, checking layout, typing,
 * sign-in against local servers, alerts, saved settings and the end of the program. A test first
 * puts in place what the application will find at its start, such as stored preferences, a
 * configuration naming a local port or an alert recorder, and then calls RunLogin with a body that
 * receives the window's token. The body reaches the controls through GuiDriver::With and a fresh
 * Controls object, and acts by posting commands or by simulated keys and clicks. The application
 * works alongside the body, so results are waited for before they are compared.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <AppDefs.h>
#include <Button.h>
#include <Keyring.h>
#include <Menu.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <TextControl.h>
#include <TextView.h>

#include "AlertRecorder.h"
#include "CommandCodes.h"
#include "ContactListWindow.h"
#include "EventCodes.h"
#include "GuiDriver.h"
#include "KeyringTestSupport.h"
#include "LoginWindow.h"
#include "MsnApplication.h"
#include "MsnPreferences.h"
#include "ScriptedPeer.h"
#include "ServerSettings.h"
#include "SilentDispatch.h"
#include "TempConfig.h"
#include "XTest.h"

namespace fs = std::filesystem;

namespace {

// With XDG_CONFIG_HOME set to /tmp/c this is /tmp/c; unset, with HOME as /home/u, it is
// /home/u/.config. HOME must exist in the second case, since a path cannot be built from a null
// pointer.
fs::path
SettingsFolder()
{
	const char* config = getenv("XDG_CONFIG_HOME");
	return config != NULL ? fs::path(config) : fs::path(getenv("HOME")) / ".config";
}


// Points the dispatch server of the server settings at 127.0.0.1:port for the
// test's lifetime.
class DispatchAt : public TempConfig {
public:
	// The port has to be known already, so the listening server is made first. The tests build
	// this object before RunLogin, so that the settings are in place when the application starts.
	explicit DispatchAt(int port)
	    : TempConfig("dispatch_host = 127.0.0.1\ndispatch_port = " + std::to_string(port) + "\n")
	{
	}
};


// The login window's controls, found by their names; valid while the window
// is locked.
struct Controls {
	// A view that is missing or of another class gives a null pointer here instead of a failure,
	// which Complete can then report. The window itself must not be null.
	explicit Controls(BWindow* window)
	    : login(dynamic_cast<LoginWindow*>(window))
	    , account(dynamic_cast<BTextControl*>(window->FindView("account")))
	    , password(dynamic_cast<BTextControl*>(window->FindView("password")))
	    , status(dynamic_cast<BMenuField*>(window->FindView("statusmenu")))
	    , save(dynamic_cast<BButton*>(window->FindView("save")))
	    , signIn(dynamic_cast<BButton*>(window->FindView("login")))
	{
	}

	// The other methods use the pointers unchecked, so a test that doubts the layout asserts this
	// first.
	bool Complete() const
	{
		return login != NULL && account != NULL && password != NULL && status != NULL
		        && save != NULL && signIn != NULL;
	}

	// Enabled states in the order status field, save, log in, account, password.
	std::vector<bool> Enabled() const
	{
		return { status->IsEnabled(), save->IsEnabled(), signIn->IsEnabled(), account->IsEnabled(),
			password->IsEnabled() };
	}

	// Gives an empty string when no item is marked, so a comparison with a label fails plainly
	// instead of crashing.
	BString Marked() const
	{
		BMenuItem* marked = status->Menu()->FindMarked();
		return marked != NULL ? BString(marked->Label()) : BString();
	}

	// The label must match an item exactly, because the result of FindItem is used unchecked. In a
	// radio-mode menu, marking one item takes the mark from the one before.
	void Mark(const char* label) const { status->Menu()->FindItem(label)->SetMarked(true); }

	// The window owns these views; the struct borrows them and is rebuilt for every visit to the
	// window.
	LoginWindow* login;
	BTextControl* account;
	BTextControl* password;
	BMenuField* status;
	BButton* save;
	BButton* signIn;
};


// Vectors are equal only when their lengths are too, so a control added to Enabled() needs the
// count of five raised here and below.
const std::vector<bool> kAllEnabled(5, true);
const std::vector<bool> kAllDisabled(5, false);


class LoginWindowTest : public ::testing::Test {
protected:
	// Runs once before the first test, because the stored passwords go through the keyring.
	static void SetUpTestSuite() { ASSERT_TRUE(WaitForKeyring("chirpa-login-probe")); }

	// Removing a file that does not exist is no error, so each test begins without stored settings
	// whether or not an earlier one left some. Keyring entries are not touched here.
	void SetUp() override { fs::remove(SettingsFolder() / "chirpasettings"); }

	// Runs the program's application with body driving it; the login
	// window's token is handed to body.
	void RunLogin(const std::function<void(int32 login)>& body)
	{
		// The application lives exactly as long as this call, so a test can run it twice in turn
		// and can look at what its end left behind once RunLogin has returned.
		MsnApplication* app = new MsnApplication();
		GuiDriver::Run(*app, [&] {
			int32 login = GuiDriver::WaitForWindow("Login");
			// A failed assertion returns from the lambda alone: body is skipped, but the delete
			// below still happens.
			ASSERT_NE(login, -1);
			body(login);
		});
		delete app;
	}

	// Waits until the login window's five controls are enabled again.
	static bool WaitForReady(int32 login)
	{
		return GuiDriver::WaitUntil([login] {
			// Starts as false on every poll, so an earlier result cannot carry over. The controls
			// are also looked up anew each time, under the window's lock.
			bool ready = false;
			GuiDriver::With(login,
			        [&](BWindow* window) { ready = Controls(window).Enabled() == kAllEnabled; });
			return ready;
		});
	}
};

} // namespace


TEST_F(LoginWindowTest, ShowsItsControlsFilledFromTheSettings)
{
	{
		// The block ends this object's life before the application starts, so the window can be
		// filled only from what was stored.
		MsnPreferences stored;
		stored.account = "login-test-alice@example.com";
		stored.SetPassword("s3cret");
		stored.initialstatus = "LUN";
		stored.Save();
	}
	RunLogin([](int32 login) {
		GuiDriver::With(login, [](BWindow* window) {
			// A BRect's width is right minus left, so the window is 250 wide and 152 high. The log
			// in button's corner at (234, 136) therefore lies 16 from the right and bottom edges.
			EXPECT_EQ(window->Frame(), BRect(100, 100, 350, 252));
			EXPECT_EQ(window->Look(), B_TITLED_WINDOW_LOOK);
			EXPECT_EQ(window->Feel(), B_NORMAL_WINDOW_FEEL);
			EXPECT_EQ(window->Flags(),
			        uint32(B_ASYNCHRONOUS_CONTROLS | B_NOT_ZOOMABLE | B_NOT_RESIZABLE));

			BView* background = window->FindView("view");
			ASSERT_NE(background, nullptr);
			EXPECT_EQ(background->Frame(), window->Bounds());
			EXPECT_EQ(background->ViewColor(), (rgb_color { 216, 216, 216, 255 }));

			Controls controls(window);
			ASSERT_TRUE(controls.Complete());
			// Children of the background view, in the order they were added.
			const char* order[] = { "account", "password", "statusmenu", "save", "login" };
			// Must hold before the loop, as ChildAt gives null past the last child and the name is
			// read through its result.
			ASSERT_EQ(background->CountChildren(), 5);
			for (int32 i = 0; i < 5; i++)
				EXPECT_STREQ(background->ChildAt(i)->Name(), order[i]);

			// The text controls choose their own height.
			struct TextCase {
				BTextControl* control;
				const char* label;
				// The bottom edge is the one side that is not compared.
				BRect frame;
			};
			for (const TextCase& c : {
			             TextCase { controls.account, "Account: ", BRect(10, 20, 235, 25) },
			             TextCase { controls.password, "Password: ", BRect(10, 45, 235, 50) } }) {
				SCOPED_TRACE(c.label);
				EXPECT_STREQ(c.control->Label(), c.label);
				EXPECT_EQ(c.control->Frame().left, c.frame.left);
				EXPECT_EQ(c.control->Frame().top, c.frame.top);
				EXPECT_EQ(c.control->Frame().right, c.frame.right);
				EXPECT_EQ(c.control->Divider(), 60);
				alignment label, text;
				c.control->GetAlignment(&label, &text);
				EXPECT_EQ(label, B_ALIGN_RIGHT);
				EXPECT_EQ(text, B_ALIGN_LEFT);
				EXPECT_EQ(c.control->ResizingMode(), uint32(B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP));
			}
			EXPECT_STREQ(controls.account->Text(), "login-test-alice@example.com");
			EXPECT_STREQ(controls.password->Text(), "s3cret");
			EXPECT_TRUE(controls.password->TextView()->IsTypingHidden());
			EXPECT_FALSE(controls.account->TextView()->IsTypingHidden());

			EXPECT_EQ(controls.status->Frame(), BRect(10, 70, 180, 101));
			EXPECT_STREQ(controls.status->Label(), "Status:  ");
			EXPECT_EQ(controls.status->Alignment(), B_ALIGN_RIGHT);
			EXPECT_EQ(controls.status->Divider(), 62);
			BMenu* menu = controls.status->Menu();
			EXPECT_TRUE(menu->IsRadioMode());
			EXPECT_TRUE(menu->IsLabelFromMarked());
			struct Item {
				const char* label;
				uint32 command;
			};
			// The position in this table is also the position in the menu, so a reordered menu
			// fails even when every label still has its command.
			const Item items[] = { { "Online", 'MCSo' }, { "Away", 'MCSa' }, { "Idle", 'MCSi' },
				{ "Busy", 'MCSb' }, { "Be right back", 'MCSr' }, { "On the phone", 'MCSp' },
				{ "Out for lunch", 'MCSl' }, { "Hidden", 'MCSh' } };
			ASSERT_EQ(menu->CountItems(), 8);
			for (int32 i = 0; i < 8; i++) {
				EXPECT_STREQ(menu->ItemAt(i)->Label(), items[i].label);
				ASSERT_NE(menu->ItemAt(i)->Message(), nullptr);
				EXPECT_EQ(menu->ItemAt(i)->Message()->what, items[i].command);
			}
			// The stored code LUN has become the marked item, and through the label-from-marked
			// mode also the text the field displays.
			EXPECT_EQ(controls.Marked(), "Out for lunch");
			EXPECT_EQ(menu->ShownLabel(), "Out for lunch");

			struct ButtonCase {
				BButton* button;
				const char* label;
				BRect frame;
				uint32 command;
			};
			for (const ButtonCase& c : { ButtonCase { controls.save, "Save this settings",
			                                     BRect(72, 111, 170, 136), 'RemS' },
			             ButtonCase {
			                     controls.signIn, "Log in", BRect(178, 111, 234, 136), 'LgnM' } }) {
				SCOPED_TRACE(c.label);
				EXPECT_STREQ(c.button->Label(), c.label);
				EXPECT_EQ(c.button->Frame(), c.frame);
				ASSERT_NE(c.button->Message(), nullptr);
				EXPECT_EQ(c.button->Message()->what, c.command);
				EXPECT_EQ(c.button->ResizingMode(), uint32(B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM));
			}
			EXPECT_TRUE(controls.signIn->IsDefault());
			EXPECT_FALSE(controls.save->IsDefault());
			EXPECT_EQ(controls.Enabled(), kAllEnabled);

			// A BTextControl passes the focus to the text view inside it, so either the control or
			// a direct child of it counts.
			BView* focus = window->CurrentFocus();
			EXPECT_TRUE(focus == controls.account
			        || (focus != NULL && focus->Parent() == controls.account));
		});
		GuiDriver::Screenshot(login, "login-window");

		// What the stored first status marks: only the eight codes count.
		struct StatusCase {
			const char* stored;
			const char* marked;
		};
		// The match is case-sensitive: "lun" is as unknown as "XYZ", and unknown or empty codes
		// fall back to Online. All cases use one window, so going from Hidden to Away also shows
		// that loading moves an existing mark.
		const StatusCase cases[] = { { "LUN", "Out for lunch" }, { "HDN", "Hidden" },
			{ "AWY", "Away" }, { "NLN", "Online" }, { "lun", "Online" }, { "XYZ", "Online" },
			{ "", "Online" } };
		for (const StatusCase& c : cases) {
			SCOPED_TRACE(c.stored);
			GuiDriver::With(login, [&](BWindow* window) {
				Controls controls(window);
				// Changes the record in memory, not the file, and LoadPreferences takes the status
				// from there. Both happen under the window's lock, so the window's own thread
				// cannot handle a message between them.
				static_cast<MsnApplication*>(be_app)->GetPreferences()->initialstatus = c.stored;
				controls.login->LoadPreferences();
				EXPECT_EQ(controls.Marked(), c.marked);
				EXPECT_EQ(controls.status->Menu()->ShownLabel(), c.marked);
			});
		}
	});
}


TEST_F(LoginWindowTest, ANewUserTypesOnlyTheNameBeforeTheDefaultDomain)
{
	RunLogin([](int32 login) {
		BString initial;
		GuiDriver::With(
		        login, [&](BWindow* window) { initial = Controls(window).account->Text(); });
		// Position 0 means that the field holds a domain with no name before it.
		ASSERT_EQ(initial.FindFirst('@'), 0) << initial.String();
		ASSERT_TRUE(GuiDriver::Focus("Login"));
		ASSERT_TRUE(GuiDriver::Type("alice"));
		BString expected = BString("alice") << initial;
		// Simulated keys arrive one after the other, so the text is polled until the whole name is
		// there.
		EXPECT_TRUE(GuiDriver::WaitUntil([&] {
			BString typed;
			GuiDriver::With(
			        login, [&](BWindow* window) { typed = Controls(window).account->Text(); });
			return typed == expected;
		})) << expected.String();
	});
}


TEST_F(LoginWindowTest, EnterInThePasswordFieldSignsInAndARefusalLetsTheSameSessionTryAgain)
{
	// The server comes first because the configuration needs its port, and the recorder must exist
	// before an alert can appear.
	ScriptedPeer server;
	DispatchAt dispatch(server.Port());
	AlertRecorder alerts;
	RunLogin([&](int32 login) {
		GuiDriver::With(login, [](BWindow* window) {
			Controls controls(window);
			controls.account->SetText("bob@example.com");
			// Emptied so that the keys typed below make up the whole password; the focus set
			// afterwards decides where they go.
			controls.password->SetText("");
			controls.Mark("Busy");
			controls.password->MakeFocus(true);
		});
		ASSERT_TRUE(GuiDriver::Focus("Login"));
		ASSERT_TRUE(GuiDriver::Type("pa55"));
		ASSERT_TRUE(GuiDriver::Keys("Return"));

		ASSERT_TRUE(server.Accept());
		EXPECT_EQ(server.ReadLine(), "VER 0 MSNP8 CVR0\r\n");
		// Login runs after the controls are disabled, so they are by now.
		GuiDriver::With(login,
		        [](BWindow* window) { EXPECT_EQ(Controls(window).Enabled(), kAllDisabled); });

		// The server refuses the account: the stop alert, then Ready with what
		// was typed.
		server.Send("911 0\r\n");
		// Both waits are needed: the alert being recorded does not yet mean that the controls are
		// enabled again.
		ASSERT_TRUE(alerts.WaitFor(1));
		ASSERT_TRUE(WaitForReady(login));
		std::vector<AlertRecorder::Alert> shown = alerts.Alerts();
		// Stops the test here if the list is empty, before its first element is read.
		ASSERT_EQ(shown.size(), 1u);
		EXPECT_EQ(shown[0].title, "failed");
		EXPECT_EQ(shown[0].text,
		        "Authentication failed !\nVerify that your account and password are correct.");
		EXPECT_EQ(shown[0].button, "Ok");
		EXPECT_EQ(shown[0].buttonCount, 1);
		EXPECT_EQ(shown[0].width, B_WIDTH_AS_USUAL);
		EXPECT_EQ(shown[0].type, B_STOP_ALERT);
		EXPECT_TRUE(shown[0].synchronous);
		GuiDriver::With(login, [](BWindow* window) {
			Controls controls(window);
			EXPECT_STREQ(controls.account->Text(), "bob@example.com");
			EXPECT_STREQ(controls.password->Text(), "pa55");
			EXPECT_EQ(controls.Marked(), "Busy");
		});

		// The "Log in" button's message connects the same window's session again.
		GuiDriver::Post(login, kLoginCommand);
		// A second Accept succeeds only for a new connection, so the retry does not go on using
		// the refused one.
		ASSERT_TRUE(server.Accept());
		EXPECT_EQ(server.ReadLine(), "VER 0 MSNP8 CVR0\r\n");
	});
}


TEST_F(LoginWindowTest, AConnectionThatFailsOrBreaksShowsOneAlertAndKeepsWhatWasTyped)
{
	struct Case {
		const char* name;
		bool serverListens; // false: nothing answers; true: the server hangs up after VER
	};
	for (const Case& c : { Case { "refused", false }, Case { "lost", true } }) {
		SCOPED_TRACE(c.name);
		// Made in both cases. While it holds its own port, the short-lived listener below is given
		// a different one.
		ScriptedPeer server;
		int port = server.Port();
		std::unique_ptr<ScriptedPeer> closed;
		if (!c.serverListens) {
			// A port where nothing listens: a listener made and closed again.
			closed = std::make_unique<ScriptedPeer>();
			// Read before the reset, which destroys the listener and the port number with it.
			port = closed->Port();
			closed.reset();
		}
		DispatchAt dispatch(port);
		AlertRecorder alerts;
		RunLogin([&](int32 login) {
			GuiDriver::With(login, [](BWindow* window) {
				Controls controls(window);
				controls.account->SetText("carol@example.com");
				controls.password->SetText("typed");
				controls.Mark("Away");
			});
			GuiDriver::Post(login, kLoginCommand);
			// Without a listener there is no connection to accept, and waiting for one would fail
			// the refused case.
			if (c.serverListens) {
				ASSERT_TRUE(server.Accept());
				EXPECT_EQ(server.ReadLine(), "VER 0 MSNP8 CVR0\r\n");
				// Closing after the first line has been read makes this a break in the middle of
				// the sign-in, not a failed connect.
				server.Close();
			}
			ASSERT_TRUE(alerts.WaitFor(1));
			ASSERT_TRUE(WaitForReady(login));
			std::vector<AlertRecorder::Alert> shown = alerts.Alerts();
			ASSERT_EQ(shown.size(), 1u);
			EXPECT_EQ(shown[0].title, "ok");
			EXPECT_EQ(shown[0].text, " No connection can be established");
			EXPECT_EQ(shown[0].button, "Ok");
			EXPECT_EQ(shown[0].type, B_INFO_ALERT);
			EXPECT_TRUE(shown[0].synchronous);
			GuiDriver::With(login, [](BWindow* window) {
				Controls controls(window);
				EXPECT_STREQ(controls.account->Text(), "carol@example.com");
				EXPECT_STREQ(controls.password->Text(), "typed");
				EXPECT_EQ(controls.Marked(), "Away");
			});
		});
		// Counted again after the program has ended, so an alert shown while quitting would be
		// noticed too.
		EXPECT_EQ(alerts.Count(), 1);
	}
}


TEST_F(LoginWindowTest, SaveStoresAccountPasswordAndMarkedStatus)
{
	struct Case {
		const char* mark;
		const char* code;
	};
	for (const Case& c : { Case { "Out for lunch", "LUN" }, Case { "Online", "NLN" } }) {
		SCOPED_TRACE(c.mark);
		BString account("dave-");
		account << c.code << "@example.com";
		RunLogin([&](int32 login) {
			GuiDriver::With(login, [&](BWindow* window) {
				Controls controls(window);
				controls.account->SetText(account.String());
				controls.password->SetText("kept in the keyring");
				controls.Mark(c.mark);
			});
			GuiDriver::Post(login, kSaveSettingsCommand);
			// The handler has run once the shared record holds the values (a
			// locked window is between messages).
			ASSERT_TRUE(GuiDriver::WaitUntil([&] {
				bool handled = false;
				GuiDriver::With(login, [&](BWindow*) {
					MsnPreferences* shared = static_cast<MsnApplication*>(be_app)->GetPreferences();
					handled = shared->account == account;
				});
				return handled;
			}));
			MsnPreferences saved; // read back from the file and the keyring
			EXPECT_EQ(saved.account, account);
			EXPECT_EQ(saved.initialstatus, c.code);
			EXPECT_EQ(saved.Password(), "kept in the keyring");
			BString password;
			// Asks the keyring directly under the account's name, so the check does not rest on
			// MsnPreferences alone.
			ASSERT_EQ(BKeyring::LookupPassword(account.String(), &password), B_OK);
			EXPECT_EQ(password, "kept in the keyring");
			// Nothing was disabled by saving.
			GuiDriver::With(login,
			        [](BWindow* window) { EXPECT_EQ(Controls(window).Enabled(), kAllEnabled); });
		});
		// The keyring outlasts the test and SetUp clears only the file, so the entry is removed
		// here.
		BKeyring::ClearPassword(account.String());
	}
}


TEST_F(LoginWindowTest, ClosingTheWindowEndsTheProgramAndWritesTheSettings)
{
	fs::path file = SettingsFolder() / "chirpasettings";
	// Without this, a file left from before would make the final check pass although nothing was
	// written.
	ASSERT_FALSE(fs::exists(file));
	RunLogin([](int32 login) {
		// Clicks the close box of the window found by its title, the way a user ends the program,
		// instead of posting a message.
		ASSERT_TRUE(XTest::CloseBox(XTest::FindWindow("Login")));
		ASSERT_TRUE(GuiDriver::WaitForWindowGone(login));
		EXPECT_TRUE(GuiDriver::WaitUntil([] { return BPrivate::IsApplicationQuitting(); }));
	});
	EXPECT_TRUE(fs::exists(file));
}


TEST_F(LoginWindowTest, SignInSuccessHandsTheSessionToTheContactListWindow)
{
	RunLogin([](int32 login) {
		// Posting the event stands in for a whole sign-in, so this test needs no server.
		GuiDriver::Post(login, kSignedIn);
		ASSERT_TRUE(GuiDriver::WaitForWindowGone(login));
		bool contactList = false;
		ASSERT_TRUE(GuiDriver::WaitUntil([&] {
			// During the change there may be no window or more than one, so the class is looked at
			// only when exactly one is left.
			BWindow* window = be_app->CountWindows() == 1 ? be_app->WindowAt(0) : NULL;
			contactList = window != NULL && dynamic_cast<ContactListWindow*>(window) != NULL;
			return contactList;
		}));
		// The login window went with Quit, not by asking the application.
		EXPECT_FALSE(BPrivate::IsApplicationQuitting());
	});
}


// A settings file that cannot be read is reported once, without waiting, when
// the login window opens; a save that fails says why, from the button and
// when the program ends.
TEST_F(LoginWindowTest, SettingsThatCannotBeReadOrSavedAreReported)
{
	fs::path file = SettingsFolder() / "chirpasettings";
	// The unreadable file is moved to this name, which leaves the original path free for the
	// folder created later.
	fs::path kept = SettingsFolder() / "chirpasettings.unreadable";
	fs::create_directories(SettingsFolder());
	// The temporary stream is closed at the end of the statement, so the text is on disk before
	// the application reads it.
	std::ofstream(file) << "not a settings message";
	const std::string cannotSave = "Your settings could not be saved to " + file.string()
	        + ": a folder has the file's name.";

	// Whatever fails below, no later test finds a folder in the file's place.
	struct Cleanup {
		fs::path file, kept;
		// Runs on a failed assertion as well. The file's path may hold a folder by then, hence
		// remove_all for it, while a plain remove is enough for the kept file.
		~Cleanup()
		{
			fs::remove_all(file);
			fs::remove(kept);
		}
	} cleanup { file, kept };

	AlertRecorder alerts;
	RunLogin([&](int32 login) {
		// The recorder keeps the order of the alerts: index 0 is the failed reading, 1 the save by
		// the button and 2 the save at the end.
		ASSERT_TRUE(alerts.WaitFor(1));
		AlertRecorder::Alert told = alerts.Alerts()[0];
		EXPECT_EQ(told.title, "Settings");
		EXPECT_EQ(told.text,
		        ("Your settings could not be read and were reset; the old file was kept as "
		                + kept.string() + ".")
		                .c_str());
		EXPECT_EQ(told.type, B_WARNING_ALERT);
		EXPECT_FALSE(told.synchronous);
		GuiDriver::With(login, [](BWindow* window) {
			EXPECT_STREQ(Controls(window).account->Text(), "@hotmail.com");
		});

		// A folder in the file's place makes every save fail.
		fs::create_directory(file);
		GuiDriver::Post(login, kSaveSettingsCommand);
		ASSERT_TRUE(alerts.WaitFor(2));
		AlertRecorder::Alert failed = alerts.Alerts()[1];
		EXPECT_EQ(failed.title, "Settings");
		EXPECT_EQ(failed.text, cannotSave.c_str());
		EXPECT_EQ(failed.type, B_STOP_ALERT);
	});
	// Quitting saved once more, and said so once.
	ASSERT_EQ(alerts.Count(), 3);
	EXPECT_EQ(alerts.Alerts()[2].text, cannotSave.c_str());
	EXPECT_TRUE(alerts.Alerts()[2].synchronous);
	EXPECT_EQ(alerts.Alerts()[1].text, cannotSave.c_str());

	// Done here and not left to the cleanup object, which acts only when the test returns, too
	// late for the second run below.
	fs::remove_all(file);
	fs::remove(kept);
	// Reading the same folder again tells nothing more.
	AlertRecorder quiet;
	RunLogin([&](int32 login) { EXPECT_TRUE(GuiDriver::Settle(login)); });
	// Checked after the run, so it covers the save at the program's end as well as the opening of
	// the window.
	EXPECT_EQ(quiet.Count(), 0);
}


// A dispatch server that accepts and never answers: after signin_timeout the
// user is told once that no connection can be established, and the window
// can sign in again.
TEST_F(LoginWindowTest, AServerThatNeverAnswersEndsTheAttemptWithOneAlert)
{
	ScriptedPeer server;
	// DispatchAt writes only host and port, so the configuration is spelled out here to add the
	// timeout.
	TempConfig config("dispatch_host = 127.0.0.1\ndispatch_port = " + std::to_string(server.Port())
	        + "\nsignin_timeout = 1\n");
	AlertRecorder alerts;
	RunLogin([&](int32 login) {
		GuiDriver::With(login,
		        [](BWindow* window) { Controls(window).account->SetText("quiet@example.com"); });
		GuiDriver::Post(login, kLoginCommand);
		ASSERT_TRUE(server.Accept());
		EXPECT_EQ(server.ReadLine(), "VER 0 MSNP8 CVR0\r\n");
		ASSERT_TRUE(alerts.WaitFor(1));
		ASSERT_TRUE(WaitForReady(login));
		ASSERT_TRUE(GuiDriver::Settle(login));
		// Copied only once the window is ready again, so a second alert recorded by then makes the
		// size 2 and fails the test.
		std::vector<AlertRecorder::Alert> shown = alerts.Alerts();
		ASSERT_EQ(shown.size(), 1u);
		EXPECT_EQ(shown[0].title, "ok");
		EXPECT_EQ(shown[0].text, " No connection can be established");
		GuiDriver::With(login, [](BWindow* window) {
			EXPECT_STREQ(Controls(window).account->Text(), "quiet@example.com");
		});
	});
}


// A dispatch server that drops the connect: the window goes on answering while
// the attempt runs, the alert comes once the connect bound has passed, and
// closing the window meanwhile ends the program at once.
TEST_F(LoginWindowTest, AConnectThatHangsNeitherFreezesTheWindowNorHoldsUpTheEnd)
{
	using Clock = std::chrono::steady_clock;
	SilentDispatch server;
	// If connects to this server did not hang, the timing checks below would prove nothing.
	ASSERT_TRUE(server.Blocks(300));
	DispatchAt dispatch(server.port);
	AlertRecorder alerts;
	RunLogin([&](int32 login) {
		GuiDriver::With(login,
		        [](BWindow* window) { Controls(window).account->SetText("slow@example.com"); });
		// Taken before the command is posted, so the measured time includes the whole attempt.
		Clock::time_point start = Clock::now();
		GuiDriver::Post(login, kLoginCommand);
		// snooze counts in microseconds: this half second lets the attempt begin before the window
		// is tried.
		snooze(500000);
		// The window moves to x = 100, 110 and 120. Each round must finish within two seconds, far
		// less than the nine the connect takes at least, so a window blocked by the connect would
		// fail.
		for (int i = 0; i < 3; i++) {
			Clock::time_point asked = Clock::now();
			bool moved = GuiDriver::With(login, [i](BWindow* window) {
				window->MoveTo(100 + 10 * i, 100);
				window->UpdateIfNeeded();
			});
			EXPECT_TRUE(moved);
			EXPECT_TRUE(GuiDriver::Settle(login));
			EXPECT_LT(Clock::now() - asked, std::chrono::seconds(2));
		}
		GuiDriver::With(login, [](BWindow* window) {
			EXPECT_EQ(window->Frame().LeftTop(), BPoint(120, 100));
			// Still disabled controls show that the attempt was running during all three moves.
			EXPECT_EQ(Controls(window).Enabled(), kAllDisabled);
		});
		EXPECT_EQ(alerts.Count(), 0);

		ASSERT_TRUE(alerts.WaitFor(1));
		// Shows that the connect really hung until its bound, since a refused one would have
		// brought the alert at once.
		EXPECT_GE(Clock::now() - start, std::chrono::seconds(9));
		ASSERT_TRUE(WaitForReady(login));
		std::vector<AlertRecorder::Alert> shown = alerts.Alerts();
		ASSERT_EQ(shown.size(), 1u);
		EXPECT_EQ(shown[0].title, "ok");
		EXPECT_EQ(shown[0].text, " No connection can be established");
		EXPECT_EQ(shown[0].type, B_INFO_ALERT);
		GuiDriver::With(login, [](BWindow* window) {
			EXPECT_STREQ(Controls(window).account->Text(), "slow@example.com");
		});
	});

	// Closed while connecting: the attempt is given up, nothing is shown.
	Clock::time_point closed;
	RunLogin([&](int32 login) {
		GuiDriver::Post(login, kLoginCommand);
		snooze(500000);
		// The time before the click serves two checks: the window must be gone within three
		// seconds, and so must the whole application once RunLogin returns.
		closed = Clock::now();
		ASSERT_TRUE(XTest::CloseBox(XTest::FindWindow("Login")));
		ASSERT_TRUE(GuiDriver::WaitForWindowGone(login));
		EXPECT_LT(Clock::now() - closed, std::chrono::seconds(3));
	});
	EXPECT_LT(Clock::now() - closed, std::chrono::seconds(3));
	// The recorder has been in place since the first run, so the one alert counted is that run's
	// and the second added none.
	EXPECT_EQ(alerts.Count(), 1);
}

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <AppDefs.h>
#include <Application.h>
#include <Button.h>
#include <CheckBox.h>
#include <NetAddress.h>
#include <RadioButton.h>
#include <TextView.h>

#include "ContactAddNotifyWindow.h"
#include "GuiDriver.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "ScriptedPeer.h"
#include "XTest.h"

namespace {

const char* const kTitle = "Someone has added you to his list";

// The dialog's three choices; valid while its window is locked.
struct Choices {
	explicit Choices(BWindow* window)
	    : allow(dynamic_cast<BRadioButton*>(window->FindView("radio1")))
	    , block(dynamic_cast<BRadioButton*>(window->FindView("radio2")))
	    , add(dynamic_cast<BCheckBox*>(window->FindView("checkbox2")))
	{
	}

	BRadioButton* allow;
	BRadioButton* block;
	BCheckBox* add;
};


// A notification session connected to a scripted server, as after sign-in.
class SignedInSession {
public:
	SignedInSession()
	{
		EXPECT_TRUE(session.Connect(BNetAddress("127.0.0.1", server.Port())));
		EXPECT_TRUE(server.Accept());
	}

	// The lines the session wrote, until count have come.
	std::vector<std::string> Lines(size_t count)
	{
		std::vector<std::string> lines;
		while (lines.size() < count) {
			std::string line = server.ReadLine();
			if (line.empty())
				break;
			lines.push_back(line);
		}
		return lines;
	}

	ScriptedPeer server;
	MsnMainSession session;
};

} // namespace


TEST(ContactAddNotifyWindow, OkCarriesOutTheChoicesInOrder)
{
	enum Change {
		kNone,
		kTickAdd,
		kChooseAllowClearAdd,
	};
	struct Case {
		const char* name;
		bool privacy;
		bool policy;
		Change change;
		std::vector<std::string> lines;
	};
	const Case cases[] = {
		{ "blocking by default, Ok as shown", true, false, kNone,
		        { "REM 0 AL eve@example.com\r\n",
		                "ADD 1 BL eve@example.com eve@example.com\r\n" } },
		{ "allowing by default, the user ticks the box", false, false, kTickAdd,
		        { "REM 0 BL eve@example.com\r\n", "ADD 1 AL eve@example.com eve@example.com\r\n",
		                "ADD 2 FL eve@example.com eve@example.com 0\r\n" } },
		{ "blocking and asking, Ok as shown", true, true, kNone,
		        { "REM 0 AL eve@example.com\r\n", "ADD 1 BL eve@example.com eve@example.com\r\n",
		                "ADD 2 FL eve@example.com eve@example.com 0\r\n" } },
		{ "the user allows and clears the box", true, true, kChooseAllowClearAdd,
		        { "REM 0 BL eve@example.com\r\n",
		                "ADD 1 AL eve@example.com eve@example.com\r\n" } },
	};
	// The sessions outlive the application, so a dialog left open by a failed
	// step still has its session when the application closes it.
	std::vector<std::unique_ptr<SignedInSession>> sessions;
	BApplication app("application/x-vnd.Chirpa-test");
	GuiDriver::Run(app, [&] {
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			sessions.push_back(std::make_unique<SignedInSession>());
			SignedInSession& signedIn = *sessions.back();
			MsnMainSessionData* store = signedIn.session.GetSessionData();
			store->SetPrivacy(c.privacy);
			store->SetPolicy(c.policy);
			ContactAddNotifyWindow* dialog
			        = new ContactAddNotifyWindow("eve@example.com", &signedIn.session, store);
			dialog->Show();
			int32 token = GuiDriver::WaitForWindow(kTitle);
			ASSERT_NE(token, -1);
			XTest::WindowId window = XTest::FindWindow(kTitle);
			ASSERT_NE(window, 0u);

			BRect allow, add;
			GuiDriver::With(token, [&](BWindow* w) {
				Choices choices(w);
				EXPECT_EQ(choices.allow->Value(), c.privacy ? B_CONTROL_OFF : B_CONTROL_ON);
				EXPECT_EQ(choices.block->Value(), c.privacy ? B_CONTROL_ON : B_CONTROL_OFF);
				EXPECT_EQ(choices.add->Value(), c.policy ? B_CONTROL_ON : B_CONTROL_OFF);
				allow = choices.allow->Frame();
				add = choices.add->Frame();
			});
			// The user clicks near the left of a control, on its mark.
			if (c.change == kTickAdd || c.change == kChooseAllowClearAdd) {
				ASSERT_TRUE(XTest::Click(window, int(add.left) + 6, int(add.top + add.bottom) / 2));
			}
			if (c.change == kChooseAllowClearAdd) {
				ASSERT_TRUE(XTest::Click(
				        window, int(allow.left) + 6, int(allow.top + allow.bottom) / 2));
			}
			if (c.change != kNone) {
				ASSERT_TRUE(GuiDriver::WaitUntil([&] {
					bool changed = false;
					GuiDriver::With(token, [&](BWindow* w) {
						Choices choices(w);
						changed = choices.add->Value() == (c.policy ? B_CONTROL_OFF : B_CONTROL_ON)
						        && (c.change != kChooseAllowClearAdd
						                || choices.allow->Value() == B_CONTROL_ON);
					});
					return changed;
				}));
				GuiDriver::With(token, [](BWindow* w) {
					Choices choices(w);
					// The two radio buttons exclude each other.
					EXPECT_NE(choices.allow->Value(), choices.block->Value());
				});
			}
			// Enter presses the default button, "Ok".
			ASSERT_TRUE(XTest::Key(window, "Return"));
			ASSERT_TRUE(GuiDriver::WaitForWindowGone(token));
			EXPECT_EQ(signedIn.Lines(c.lines.size()), c.lines);
			// A pointer already where the next click goes would make xdotool
			// wait for a move that never comes.
			XTest::Run("xdotool mousemove 0 0");
		}
	});
}


TEST(ContactAddNotifyWindow, ShowsTheAccountAndAnswersWhenTheApplicationQuits)
{
	BApplication app("application/x-vnd.Chirpa-test");
	SignedInSession signedIn;
	MsnMainSessionData* store = signedIn.session.GetSessionData();
	GuiDriver::Run(app, [&] {
		// Two reports for one account open two dialogs.
		for (int i = 0; i < 2; i++) {
			ContactAddNotifyWindow* dialog
			        = new ContactAddNotifyWindow("Eve Smith@example.com", &signedIn.session, store);
			dialog->Show();
		}
		ASSERT_TRUE(GuiDriver::WaitUntil([] { return be_app->CountWindows() == 2; }));
		int32 token = GuiDriver::WaitForWindow(kTitle);
		ASSERT_NE(token, -1);
		GuiDriver::With(token, [](BWindow* window) {
			EXPECT_EQ(window->Frame(), BRect(450, 200, 740, 314));
			EXPECT_NE(window->Flags() & B_NOT_CLOSABLE, 0u);
			BTextView* text = dynamic_cast<BTextView*>(window->FindView("textview"));
			ASSERT_NE(text, nullptr);
			EXPECT_STREQ(text->Text(), "Account: Eve Smith@example.com");
			EXPECT_FALSE(text->IsEditable());
			EXPECT_FALSE(text->IsSelectable());
			BButton* ok = dynamic_cast<BButton*>(window->FindView("ok"));
			ASSERT_NE(ok, nullptr);
			EXPECT_TRUE(ok->IsDefault());
			EXPECT_EQ(ok->Frame(), BRect(213, 72, 273, 92));
			EXPECT_EQ(ok->Message()->what, uint32(B_QUIT_REQUESTED));
			Choices choices(window);
			EXPECT_STREQ(choices.allow->Label(), "Allow this contact to see my status");
			EXPECT_STREQ(choices.block->Label(), "Block this contact");
			EXPECT_STREQ(choices.add->Label(), "Add this contact to my contactlist");
		});
		GuiDriver::Screenshot(token, "contact-added-dialog");
		// The body ends here: the application asks both dialogs to quit.
	});
	// Each dialog allowed the account, the blank sent as "%20": its REM before
	// its ADD, each with its own transaction id, the two dialogs in any order.
	std::vector<std::string> lines = signedIn.Lines(4);
	ASSERT_EQ(lines.size(), 4u);
	int removals = 0;
	for (int32 id = 0; id < 4; id++) {
		SCOPED_TRACE(lines[id]);
		std::string remove = "REM " + std::to_string(id) + " BL Eve%20Smith@example.com\r\n";
		std::string add = "ADD " + std::to_string(id)
		        + " AL Eve%20Smith@example.com Eve%20Smith@example.com\r\n";
		if (lines[id] == remove)
			removals++;
		else
			EXPECT_EQ(lines[id], add);
		// Never more allow additions than removals before them.
		EXPECT_GE(removals, id + 1 - removals);
	}
	EXPECT_EQ(removals, 2);
}

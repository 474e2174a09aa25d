/*
 * Exercises a one-line input dialog by X keys, clicks and posted messages, and checks its layout
 * and the reply it sends. The dialogs are opened with new and from then on reached by title,
 * window token or X window id, with no pointer kept. AnswerDialog opens one, edits the text,
 * leaves it and waits for it to go; only then does its caller read the EventRecorder that was
 * named as reply target. The test bodies run inside GuiDriver::Run, so the BApplication has to be
 * constructed first.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <AppDefs.h>
#include <Application.h>
#include <Button.h>
#include <Message.h>
#include <TextControl.h>

#include "EventRecorder.h"
#include "GuiDriver.h"
#include "InputWindow.h"
#include "XTest.h"

namespace {

// The code a dialog was given comes back as the what of its reply. The two values must differ,
// since one recorder serves two dialogs in the last test.
const uint32 kNickname = 'Stn2';
const uint32 kAccount = 'Act2';
// A nickname in five scripts, as a person may choose one.
const char* const kMixedNickname = "Zoë 日本語 Ωμέγα مرحبا 🙂";

// How the user leaves the dialog.
enum Leaving {
	kClickOk,
	kPressEnter,
	kClickCancel,
	kEscape,
};


BPoint
Centre(BRect frame)
{
	// For the Ok frame (156, 46, 233, 73) this gives (194.5, 59.5), which the click cuts to 194,
	// 59.
	return BPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
}


// Opens a dialog replying to target, finds it on screen, replaces its text
// with typed (by keys, when typed is not NULL), leaves it as asked and waits
// until it has gone.
void
AnswerDialog(const char* title, EventRecorder* target, uint32 command, const char* typed,
        Leaving leaving)
{
	new InputWindow(title, "New nickname", kMixedNickname, target, command);
	int32 token = GuiDriver::WaitForWindow(title);
	// A failed ASSERT returns from this function only. The calling test goes on, so it has to
	// check the outcome itself.
	ASSERT_NE(token, -1);
	XTest::WindowId window = XTest::FindWindow(title);
	ASSERT_NE(window, 0u);
	if (typed != NULL) {
		// The field opens with kMixedNickname in it, so it is emptied first. An empty typed string
		// stops there and leaves the field blank.
		ASSERT_TRUE(XTest::Key(window, "ctrl+a BackSpace"));
		if (*typed != '\0') {
			ASSERT_TRUE(XTest::Type(window, typed));
		}
		// Keys reach the window through the X server some time after they are sent. Without this
		// wait, Ok could be pressed while only part of the text was in the field.
		ASSERT_TRUE(GuiDriver::WaitUntil([&] {
			bool shown = false;
			GuiDriver::With(token, [&](BWindow* w) {
				shown = BString(static_cast<BTextControl*>(w->FindView("input"))->Text()) == typed;
			});
			return shown;
		}));
	}
	BPoint ok, cancel;
	GuiDriver::With(token, [&](BWindow* w) {
		ok = Centre(w->FindView("ok")->Frame());
		cancel = Centre(w->FindView("cancel")->Frame());
	});
	switch (leaving) {
	case kClickOk:
		ASSERT_TRUE(XTest::Click(window, int(ok.x), int(ok.y)));
		break;
	case kPressEnter:
		ASSERT_TRUE(XTest::Key(window, "Return"));
		break;
	case kClickCancel:
		ASSERT_TRUE(XTest::Click(window, int(cancel.x), int(cancel.y)));
		break;
	case kEscape:
		// Escape means Cancel in this dialog.
		ASSERT_TRUE(XTest::Key(window, "Escape"));
		break;
	}
	ASSERT_TRUE(GuiDriver::WaitForWindowGone(token));
	// The next dialog opens at the same place: a pointer already where a
	// click goes would make xdotool wait for a move that never comes.
	XTest::Run("xdotool mousemove 0 0");
}

} // namespace


TEST(InputWindow, BuildsItsFieldAndButtonsFromTheBounds)
{
	BApplication app("application/x-vnd.Chirpa-test");
	EventRecorder::Holder target = EventRecorder::Create();
	GuiDriver::Run(app, [&] {
		new InputWindow("Change nickname", "New nickname", kMixedNickname, target.get(), kNickname);
		int32 token = GuiDriver::WaitForWindow("Change nickname");
		ASSERT_NE(token, -1);
		GuiDriver::With(token, [](BWindow* window) {
			EXPECT_EQ(window->Frame(), BRect(450, 400, 700, 486));
			EXPECT_EQ(window->Flags(),
			        uint32(B_ASYNCHRONOUS_CONTROLS | B_NOT_MINIMIZABLE | B_NOT_ZOOMABLE
			                | B_NOT_RESIZABLE));
			// Nothing here calls Show(), so the dialog must have shown itself.
			EXPECT_FALSE(window->IsHidden());
			BView* background = window->FindView("view");
			ASSERT_NE(background, nullptr);
			EXPECT_EQ(background->ViewColor(), (rgb_color { 216, 216, 216, 255 }));

			BTextControl* field = dynamic_cast<BTextControl*>(window->FindView("input"));
			BButton* ok = dynamic_cast<BButton*>(window->FindView("ok"));
			BButton* cancel = dynamic_cast<BButton*>(window->FindView("cancel"));
			// Guards the dereferences below; on failure it leaves only this lambda, and the dialog
			// is still asked to quit.
			ASSERT_TRUE(field != NULL && ok != NULL && cancel != NULL);
			EXPECT_STREQ(field->Label(), "New nickname:   ");
			EXPECT_STREQ(field->Text(), kMixedNickname);
			EXPECT_EQ(field->Frame().left, 14);
			EXPECT_EQ(field->Frame().top, 10);
			// The window is 250 wide (700 - 450), so the field keeps 14 free on both sides: 250 -
			// 236 = 14.
			EXPECT_EQ(field->Frame().right, 236);
			// The field starts right after the label.
			EXPECT_EQ(field->Divider(), field->StringWidth("New nickname:   "));
			// Placed from the lower right corner of the 250 by 86 window: 250 - 233 = 17 and 86 -
			// 73 = 13. Cancel ends 13 before Ok begins.
			EXPECT_EQ(ok->Frame(), BRect(156, 46, 233, 73));
			EXPECT_EQ(cancel->Frame(), BRect(66, 46, 143, 73));
			EXPECT_STREQ(ok->Label(), "Ok");
			EXPECT_STREQ(cancel->Label(), "Cancel");
			EXPECT_TRUE(ok->IsDefault());
			BView* focus = window->CurrentFocus();
			// A BTextControl hands the focus to the text view inside it, so the focused view may
			// be its child.
			EXPECT_TRUE(focus == field || (focus != NULL && focus->Parent() == field));
		});
		GuiDriver::Screenshot(token, "input-dialog");
		GuiDriver::Post(token, B_QUIT_REQUESTED);
		ASSERT_TRUE(GuiDriver::WaitForWindowGone(token));
	});
}


TEST(InputWindow, OkAndEnterReplyWithTheTextWhileCancelAndEscapeSendNothing)
{
	struct Case {
		const char* name;
		const char* typed; // NULL: the initial text left as it is
		Leaving leaving;
		bool replies;
		const char* text;
	};
	const Case cases[] = {
		{ "Ok with new text", "Zoë at work", kClickOk, true, "Zoë at work" },
		{ "Ok with the initial text, in five scripts", NULL, kClickOk, true, kMixedNickname },
		{ "Ok with an empty field", "", kClickOk, true, "" },
		{ "Enter", "entered", kPressEnter, true, "entered" },
		{ "Cancel", "not sent", kClickCancel, false, "" },
		{ "Escape", "not sent", kEscape, false, "" },
	};
	BApplication app("application/x-vnd.Chirpa-test");
	GuiDriver::Run(app, [&] {
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			// A fresh recorder for each case keeps the reply count free of earlier dialogs.
			EventRecorder::Holder target = EventRecorder::Create();
			AnswerDialog("Change nickname", target.get(), kNickname, c.typed, c.leaving);
			// Comes before the events are read: for Cancel and Escape the test expects none, which
			// would prove little while a reply might still be on its way.
			ASSERT_TRUE(target->Sync());
			// Kept in a local because FindString below yields a pointer into the message's own
			// data, valid only as long as the message.
			std::vector<BMessage> replies = target->Events();
			ASSERT_EQ(replies.size(), c.replies ? 1u : 0u);
			if (c.replies) {
				EXPECT_EQ(replies[0].what, kNickname);
				const char* text = NULL;
				ASSERT_EQ(replies[0].FindString("Text", &text), B_OK);
				EXPECT_STREQ(text, c.text);
			}
		}
	});
}


// Both dialogs reply to one recorder, so only the command tells the replies apart.
TEST(InputWindow, TwoOpenDialogsEachReplyWithTheirOwnCommand)
{
	BApplication app("application/x-vnd.Chirpa-test");
	EventRecorder::Holder target = EventRecorder::Create();
	GuiDriver::Run(app, [&] {
		new InputWindow("Change nickname", "New nickname", "mine", target.get(), kNickname);
		new InputWindow("Add contact", "Account", "", target.get(), kAccount);
		int32 nickname = GuiDriver::WaitForWindow("Change nickname");
		int32 account = GuiDriver::WaitForWindow("Add contact");
		ASSERT_TRUE(nickname != -1 && account != -1);
		GuiDriver::With(account, [](BWindow* window) {
			static_cast<BTextControl*>(window->FindView("input"))->SetText("friend@example.com");
		});
		// This message does the work of pressing Ok. The dialog opened last is answered first, so
		// a mix-up between the two would show.
		GuiDriver::Post(account, 'WOKb');
		GuiDriver::Post(nickname, 'WOKb');
		ASSERT_TRUE(GuiDriver::WaitForWindowGone(account));
		ASSERT_TRUE(GuiDriver::WaitForWindowGone(nickname));
		ASSERT_TRUE(target->Sync());
		// The counts are asserted first because the lines below take element 0.
		ASSERT_EQ(target->Count(kAccount), 1);
		ASSERT_EQ(target->Count(kNickname), 1);
		BString text;
		// The BString form copies the text, so it outlasts the temporary list that Events()
		// returned.
		ASSERT_EQ(target->Events(kAccount)[0].FindString("Text", &text), B_OK);
		EXPECT_EQ(text, "friend@example.com");
		ASSERT_EQ(target->Events(kNickname)[0].FindString("Text", &text), B_OK);
		EXPECT_EQ(text, "mine");
	});
}

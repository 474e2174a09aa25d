#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Input.H>

#include <gtest/gtest.h>

#include <Application.h>
#include <Bitmap.h>
#include <Button.h>
#include <CheckBox.h>
#include <ListView.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <OS.h>
#include <OutlineListView.h>
#include <PopUpMenu.h>
#include <RadioButton.h>
#include <ScrollView.h>
#include <StringView.h>
#include <TextControl.h>
#include <TextView.h>
#include <TranslationUtils.h>
#include <View.h>
#include <Window.h>

#include "GuiDriver.h"
#include "GuiLock.h"
#include "ViewGroup.h"
#include "XTest.h"

namespace {

// The controls are typed into as in a user's UTF-8 session (before any test
// opens the display, which reads the locale once).
const bool kUtf8Session = (setenv("LC_ALL", "C.UTF-8", 1), true);

const uint32 kSave = 'save';
const uint32 kOkay = 'okay';
const uint32 kInvoked = 'invk';
const uint32 kFilePing = 'fpng';
const uint32 kAway = 'MCSa';
const uint32 kAddRow = 'addr';


// The messages a window handled, with the thread that handled them. Waits are
// bounded as a guard against a hang, never as a measure of speed.
class MessageLog {
public:
	void Add(const BMessage& message, thread_id thread)
	{
		std::lock_guard<std::mutex> guard(logLock);
		messages.push_back(message);
		threads.push_back(thread);
		changed.notify_all();
	}


	// The first message with code what after the first skip ones, copied.
	bool WaitFor(uint32 what, BMessage* found = nullptr, thread_id* thread = nullptr, int skip = 0)
	{
		std::unique_lock<std::mutex> guard(logLock);
		bool seen = changed.wait_for(guard, std::chrono::seconds(30), [&] {
			int matches = 0;
			for (size_t i = 0; i < messages.size(); i++) {
				if (messages[i].what == what && matches++ == skip) {
					if (found != nullptr)
						*found = messages[i];
					if (thread != nullptr)
						*thread = threads[i];
					return true;
				}
			}
			return false;
		});
		return seen;
	}


	std::vector<uint32> Codes()
	{
		std::lock_guard<std::mutex> guard(logLock);
		std::vector<uint32> codes;
		for (const BMessage& message : messages)
			codes.push_back(message.what);
		return codes;
	}

private:
	std::mutex logLock;
	std::condition_variable changed;
	std::vector<BMessage> messages;
	std::vector<thread_id> threads;
};


// A row that remembers the frames it was drawn in and has the height of a
// contact row.
class RecordingItem : public BStringItem {
public:
	RecordingItem(const char* text, uint32 level = 0, bool expanded = true)
	    : BStringItem(text, level, expanded)
	{
	}


	void DrawItem(BView* owner, BRect frame, bool complete) override
	{
		BStringItem::DrawItem(owner, frame, complete);
		std::lock_guard<std::mutex> guard(frameLock);
		lastFrame = frame;
		drawCount++;
	}


	void Update(BView* owner, const BFont* font) override
	{
		BStringItem::Update(owner, font);
		SetHeight(19);
	}


	BRect LastFrame()
	{
		std::lock_guard<std::mutex> guard(frameLock);
		return lastFrame;
	}


	int DrawCount()
	{
		std::lock_guard<std::mutex> guard(frameLock);
		return drawCount;
	}

private:
	std::mutex frameLock;
	BRect lastFrame;
	int drawCount = 0;
};


// One of each control on the panel grey, as the program's windows build them.
class ControlsWindow : public BWindow {
public:
	ControlsWindow()
	    : BWindow(BRect(100, 100, 520, 440), "Controls", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
	            B_ASYNCHRONOUS_CONTROLS | B_NOT_RESIZABLE)
	{
		BView* view = new BView(Bounds(), "view", B_FOLLOW_ALL, B_WILL_DRAW);
		view->SetViewColor(216, 216, 216);

		menuBar = new BMenuBar(BRect(), "menuBar");
		BMenu* file = new BMenu("File");
		file->AddItem(new BMenuItem("Ping", new BMessage(kFilePing)));
		file->AddSeparatorItem();
		file->AddItem(new BMenuItem("Quit", new BMessage(B_QUIT_REQUESTED)));
		menuBar->AddItem(file);
		view->AddChild(menuBar);

		account = new BTextControl(BRect(10, 30, 235, 35), "account", "Account: ", "", NULL,
		        B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
		password = new BTextControl(BRect(10, 55, 235, 60), "password", "Password: ", "", NULL,
		        B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
		view->AddChild(account);
		view->AddChild(password);
		for (BTextControl* control : { account, password }) {
			control->SetAlignment(B_ALIGN_RIGHT, B_ALIGN_LEFT);
			control->SetDivider(60);
		}
		password->TextView()->HideTyping(true);

		statusMenu = new BMenu("statusmenu", B_ITEMS_IN_COLUMN);
		statusMenu->AddItem(new BMenuItem("Online", new BMessage('MCSo')));
		statusMenu->AddItem(new BMenuItem("Away", new BMessage(kAway)));
		statusMenu->AddItem(new BMenuItem("Busy", new BMessage('MCSb')));
		statusMenu->SetLabelFromMarked(true);
		statusMenu->SetRadioMode(true);
		statusMenu->ItemAt(0)->SetMarked(true);
		statusField
		        = new BMenuField(BRect(10, 80, 180, 111), "statusmenu", "Status:  ", statusMenu);
		statusField->SetAlignment(B_ALIGN_RIGHT);
		statusField->SetDivider(62);
		view->AddChild(statusField);

		checkBox = new BCheckBox(BRect(10, 112, 200, 126), "checkbox", "Add to my list", NULL);
		radio1 = new BRadioButton(BRect(10, 130, 200, 144), "radio1", "Allow", NULL);
		radio2 = new BRadioButton(BRect(10, 150, 200, 164), "radio2", "Block", NULL);
		view->AddChild(checkBox);
		view->AddChild(radio1);
		view->AddChild(radio2);
		radio1->SetValue(B_CONTROL_ON);

		save = new BButton(
		        BRect(72, 175, 170, 200), "save", "Save this settings", new BMessage(kSave));
		okay = new BButton(BRect(178, 175, 234, 200), "okay", "Log in", new BMessage(kOkay));
		view->AddChild(save);
		view->AddChild(okay);

		list = new BListView(BRect(251, 31, 395, 150), "list");
		for (const char* text : { "zero", "one", "two", "three", "four" })
			list->AddItem(new BStringItem(text));
		list->SetInvocationMessage(new BMessage(kInvoked));
		view->AddChild(
		        new BScrollView("listscroll", list, B_FOLLOW_ALL, 0, false, true, B_PLAIN_BORDER));

		outline = new BOutlineListView(BRect(251, 171, 395, 320), "outline");
		friends = new RecordingItem("Friends (1/2)");
		work = new RecordingItem("Work (0/1)", 0, false);
		topContact = new RecordingItem("alone");
		outline->AddItem(topContact);
		outline->AddItem(friends);
		outline->AddItem(work);
		ann = new RecordingItem("ann", 1);
		bob = new RecordingItem("bob", 1);
		carl = new RecordingItem("carl", 1);
		outline->AddUnder(bob, friends);
		outline->AddUnder(ann, friends);
		outline->AddUnder(carl, work);
		view->AddChild(new BScrollView(
		        "outlinescroll", outline, B_FOLLOW_ALL, 0, false, true, B_NO_BORDER));

		transcript = new BTextView(BRect(11, 211, 215, 320), "transcript", BRect(5, 5, 190, 5));
		transcript->MakeEditable(false);
		view->AddChild(new BScrollView(
		        "textscroll", transcript, B_FOLLOW_ALL, 0, false, true, B_PLAIN_BORDER));
		for (int i = 0; i < 12; i++) {
			BString line;
			line << "Nickname " << i << " :\n    a line of the transcript\n";
			transcript->Insert(line.String());
		}
		transcript->ScrollToOffset(transcript->TextLength());

		AddChild(view);
		okay->MakeDefault(true);
		account->MakeFocus(true);
	}


	~ControlsWindow() override
	{
		// Lists do not own their rows.
		BPrivate::GuiLock lock;
		std::vector<BListItem*> rows;
		for (int32 i = 0; i < list->CountItems(); i++)
			rows.push_back(list->ItemAt(i));
		for (int32 i = 0; i < outline->FullListCountItems(); i++)
			rows.push_back(outline->FullListItemAt(i));
		list->MakeEmpty();
		outline->MakeEmpty();
		for (BListItem* row : rows)
			delete row;
	}


	void MessageReceived(BMessage* message) override
	{
		log.Add(*message, find_thread(NULL));
		switch (message->what) {
		case kSave:
		case kOkay:
		case kInvoked:
		case kFilePing:
		case kAway:
			break;
		case kAddRow: {
			// Each new row is shown: the list scrolls to it.
			BString text;
			text << "row " << message->GetInt32("number", -1);
			list->AddItem(new RecordingItem(text.String()));
			list->Select(list->CountItems() - 1);
			list->ScrollToSelection();
			break;
		}
		default:
			BWindow::MessageReceived(message);
			break;
		}
	}

	MessageLog log;
	BMenuBar* menuBar;
	BTextControl* account;
	BTextControl* password;
	BMenu* statusMenu;
	BMenuField* statusField;
	BCheckBox* checkBox;
	BRadioButton* radio1;
	BRadioButton* radio2;
	BButton* save;
	BButton* okay;
	BListView* list;
	BOutlineListView* outline;
	RecordingItem* topContact;
	RecordingItem* friends;
	RecordingItem* work;
	RecordingItem* ann;
	RecordingItem* bob;
	RecordingItem* carl;
	BTextView* transcript;
};


class ControlsTest : public testing::Test {
protected:
	// Shows the window and runs script beside the application's loop.
	void RunWithWindow(const std::function<void(ControlsWindow*, int32, XTest::WindowId)>& script)
	{
		ControlsWindow* window = new ControlsWindow();
		int32 token = window->Token();
		window->Show();
		GuiDriver::Run(app, [&] {
			XTest::WindowId id = XTest::FindWindow("Controls");
			ASSERT_NE(id, 0u);
			ASSERT_TRUE(XTest::Focus(id));
			script(window, token, id);
		});
	}


	// The middle of a view's frame in window coordinates.
	static BPoint Centre(int32 token, BView* view)
	{
		BPoint centre;
		GuiDriver::With(token, [&](BWindow*) {
			BRect frame = view->ConvertToScreen(view->Bounds());
			BPoint origin = view->Window()->ConvertToScreen(BPoint(0, 0));
			centre = BPoint((frame.left + frame.right) / 2 - origin.x,
			        (frame.top + frame.bottom) / 2 - origin.y);
		});
		return centre;
	}

	BApplication app { "application/x-vnd.Chirpa-controls-test" };
};

} // namespace


TEST_F(ControlsTest, AClickOnAButtonPostsItsMessageToTheWindowThread)
{
	RunWithWindow([&](ControlsWindow* window, int32 token, XTest::WindowId id) {
		BPoint where = Centre(token, window->save);
		ASSERT_TRUE(XTest::Click(id, int(where.x), int(where.y)));
		BMessage message;
		thread_id thread = -1;
		ASSERT_TRUE(window->log.WaitFor(kSave, &message, &thread));
		EXPECT_EQ(thread, window->Thread());
		void* source = nullptr;
		EXPECT_EQ(message.FindPointer("source", &source), B_OK);
		EXPECT_EQ(source, window->save);
		GuiDriver::Screenshot(token, "controls");
	});
}


// Enter in a text control invokes the window's default button, and not while
// that button is disabled.
TEST_F(ControlsTest, EnterInATextControlInvokesTheDefaultButton)
{
	RunWithWindow([&](ControlsWindow* window, int32 token, XTest::WindowId id) {
		// Tab moves from the account field to the password field.
		BPoint field = Centre(token, window->account->TextView());
		ASSERT_TRUE(XTest::Click(id, int(field.x), int(field.y)));
		ASSERT_TRUE(XTest::Type(id, "me"));
		ASSERT_TRUE(XTest::Key(id, "Tab"));
		ASSERT_TRUE(XTest::Type(id, "secret"));
		ASSERT_TRUE(XTest::Key(id, "Return"));
		ASSERT_TRUE(window->log.WaitFor(kOkay));
		GuiDriver::With(token, [&](BWindow*) {
			EXPECT_STREQ(window->account->Text(), "me");
			EXPECT_STREQ(window->password->Text(), "secret");
			window->okay->SetEnabled(false);
		});
		ASSERT_TRUE(XTest::Key(id, "Return"));
		BPoint button = Centre(token, window->save);
		ASSERT_TRUE(XTest::Click(id, int(button.x), int(button.y)));
		ASSERT_TRUE(window->log.WaitFor(kSave));
		GuiDriver::Settle(token);
		std::vector<uint32> codes = window->log.Codes();
		EXPECT_EQ(std::count(codes.begin(), codes.end(), kOkay), 1);
	});
}


// A double click, and Enter on the selected row, post the invocation message
// with the row's index.
TEST_F(ControlsTest, ListRowsAreInvokedWithTheirIndex)
{
	RunWithWindow([&](ControlsWindow* window, int32 token, XTest::WindowId id) {
		BRect row;
		BPoint origin;
		GuiDriver::With(token, [&](BWindow*) {
			row = window->list->ItemFrame(2);
			origin = window->list->ConvertToScreen(BPoint(0, 0))
			        - window->ConvertToScreen(BPoint(0, 0));
		});
		int x = int(origin.x + 30);
		int y = int(origin.y + (row.top + row.bottom) / 2);
		ASSERT_TRUE(XTest::Click(id, x, y, 2));
		BMessage message;
		ASSERT_TRUE(window->log.WaitFor(kInvoked, &message));
		EXPECT_EQ(message.GetInt32("index", -1), 2);

		// Enter goes to the default button first; the contact list's window has none.
		GuiDriver::With(token, [&](BWindow*) { window->okay->MakeDefault(false); });
		ASSERT_TRUE(XTest::Key(id, "Down"));
		ASSERT_TRUE(XTest::Key(id, "Return"));
		ASSERT_TRUE(window->log.WaitFor(kInvoked, &message, nullptr, 1));
		EXPECT_EQ(message.GetInt32("index", -1), 3);
		GuiDriver::With(token, [&](BWindow*) { EXPECT_EQ(window->list->CurrentSelection(), 3); });

		// Presses that do not say how many clicks they were (no event being
		// handled): two quick ones on one row are a double click, two on
		// different rows are not.
		auto invocations = [&] {
			GuiDriver::Settle(token);
			std::vector<uint32> codes = window->log.Codes();
			return std::count(codes.begin(), codes.end(), kInvoked);
		};
		auto press = [&](int32 index) {
			GuiDriver::With(token, [&](BWindow*) {
				BRect frame = window->list->ItemFrame(index);
				window->list->MouseDown(BPoint(frame.left + 30, frame.top + 4));
			});
		};
		auto before = invocations();
		press(1);
		press(0);
		EXPECT_EQ(invocations(), before);
		press(0);
		ASSERT_TRUE(window->log.WaitFor(kInvoked, &message, nullptr, 2));
		EXPECT_EQ(message.GetInt32("index", -1), 0);
		EXPECT_EQ(invocations(), before + 1);
	});
}


TEST_F(ControlsTest, RadioButtonsWithOneParentExcludeEachOther)
{
	RunWithWindow([&](ControlsWindow* window, int32 token, XTest::WindowId id) {
		BPoint where = Centre(token, window->radio2);
		ASSERT_TRUE(XTest::Click(id, int(where.x) - 60, int(where.y)));
		ASSERT_TRUE(GuiDriver::WaitUntil([&] {
			int32 value = 0;
			GuiDriver::With(token, [&](BWindow*) { value = window->radio2->Value(); });
			return value == B_CONTROL_ON;
		}));
		GuiDriver::With(token, [&](BWindow*) {
			EXPECT_EQ(window->radio1->Value(), B_CONTROL_OFF);
			window->radio1->SetValue(B_CONTROL_ON);
			EXPECT_EQ(window->radio2->Value(), B_CONTROL_OFF);
			// The check box is no radio button and keeps its own value.
			window->checkBox->SetValue(B_CONTROL_ON);
			window->radio2->SetValue(B_CONTROL_ON);
			EXPECT_EQ(window->checkBox->Value(), B_CONTROL_ON);
			EXPECT_EQ(window->radio1->Value(), B_CONTROL_OFF);
		});
	});
}


// Choosing from a radio-mode menu marks that item alone, the field shows its
// label, and the item's message reaches the window.
TEST_F(ControlsTest, ARadioMenuMarksOneItemAndTheFieldShowsIt)
{
	RunWithWindow([&](ControlsWindow* window, int32 token, XTest::WindowId id) {
		GuiDriver::With(token, [&](BWindow*) {
			EXPECT_STREQ(window->statusMenu->ShownLabel().String(), "Online");
			window->statusMenu->ItemAt(2)->SetMarked(true);
			EXPECT_FALSE(window->statusMenu->ItemAt(0)->IsMarked());
			EXPECT_EQ(window->statusMenu->FindMarked(), window->statusMenu->ItemAt(2));
			EXPECT_STREQ(window->statusMenu->ShownLabel().String(), "Busy");
			EXPECT_EQ(window->statusMenu->Superitem(), window->statusField->MenuItem());
			EXPECT_EQ(window->statusMenu->FindItem(kAway), window->statusMenu->ItemAt(1));
			EXPECT_EQ(window->menuBar->FindItem("Ping")->Command(), kFilePing);
		});
		// The popup opens with the marked item ("Busy") under the pointer.
		BPoint where = Centre(token, window->statusField);
		ASSERT_TRUE(XTest::Click(id, int(where.x) + 30, int(where.y) - 4));
		ASSERT_TRUE(XTest::WaitForPopup());
		ASSERT_TRUE(XTest::Key(id, "Up"));
		ASSERT_TRUE(XTest::Key(id, "Return"));
		BMessage message;
		ASSERT_TRUE(window->log.WaitFor(kAway, &message));
		EXPECT_EQ(message.GetInt32("index", -1), 1);
		GuiDriver::With(token, [&](BWindow*) {
			EXPECT_EQ(window->statusMenu->FindMarked(), window->statusMenu->ItemAt(1));
			EXPECT_FALSE(window->statusMenu->ItemAt(2)->IsMarked());
			EXPECT_STREQ(window->statusMenu->ShownLabel().String(), "Away");
		});
		GuiDriver::Screenshot(token, "controls-menu-field");

		// A menu bar item posts its message too.
		ASSERT_TRUE(XTest::Click(id, 15, 10));
		ASSERT_TRUE(XTest::WaitForPopup());
		ASSERT_TRUE(XTest::Key(id, "Down"));
		ASSERT_TRUE(XTest::Key(id, "Return"));
		ASSERT_TRUE(window->log.WaitFor(kFilePing));
	});
}


// The byte limit holds for typing, pasting and Insert, and never splits a
// UTF-8 character; hidden typing keeps the text and shows bullets.
TEST_F(ControlsTest, ATextControlRefusesBytesBeyondItsLimitAndHidesTyping)
{
	RunWithWindow([&](ControlsWindow* window, int32 token, XTest::WindowId id) {
		GuiDriver::With(token, [&](BWindow*) {
			window->account->TextView()->SetMaxBytes(5);
			EXPECT_TRUE(window->password->TextView()->IsTypingHidden());
			Fl_Input* input
			        = static_cast<Fl_Input*>(window->password->TextView()->Group()->FocusWidget());
			EXPECT_EQ(input->input_type(), FL_SECRET_INPUT);
		});
		BPoint field = Centre(token, window->account->TextView());
		ASSERT_TRUE(XTest::Click(id, int(field.x), int(field.y)));
		ASSERT_TRUE(XTest::Type(id, "abcdefgh"));
		GuiDriver::Settle(token);
		GuiDriver::With(token, [&](BWindow*) {
			EXPECT_STREQ(window->account->Text(), "abcde");
			window->account->SetText("abc");
		});
		// Three bytes are left: "é" (two bytes) fits, a second one does not.
		BPrivate::RunOnMainThread([] { Fl::copy("\xc3\xa9\xc3\xa9", 4, 1); });
		ASSERT_TRUE(XTest::Key(id, "End"));
		ASSERT_TRUE(XTest::Key(id, "ctrl+v"));
		GuiDriver::Settle(token);
		GuiDriver::WaitUntil([&] {
			int32 length = 0;
			GuiDriver::With(
			        token, [&](BWindow*) { length = window->account->TextView()->TextLength(); });
			return length != 3;
		});
		GuiDriver::With(token, [&](BWindow*) {
			EXPECT_STREQ(window->account->Text(), "abc\xc3\xa9");
			window->account->TextView()->Insert("xyz");
			EXPECT_STREQ(window->account->Text(), "abc\xc3\xa9");
			window->account->SetText("0123456789");
			EXPECT_STREQ(window->account->Text(), "01234");
			window->password->SetText("hunter2");
		});
		GuiDriver::Screenshot(token, "controls-text");
		GuiDriver::With(
		        token, [&](BWindow*) { EXPECT_STREQ(window->password->Text(), "hunter2"); });
	});
}


// Dead keys and compose sequences type accented letters: the kit sets the
// locale's character type and opens the input method.
TEST_F(ControlsTest, DeadKeysAndComposeSequencesTypeAccentedLetters)
{
	ASSERT_TRUE(kUtf8Session);
	RunWithWindow([&](ControlsWindow* window, int32 token, XTest::WindowId id) {
		GuiDriver::With(token, [&](BWindow*) { window->account->SetText(""); });
		BPoint field = Centre(token, window->account->TextView());
		ASSERT_TRUE(XTest::Click(id, int(field.x), int(field.y)));
		// The euro sign and the dash lie beyond Latin-1, which is all that
		// FLTK composes by itself.
		ASSERT_TRUE(XTest::Key(id,
		        "dead_acute e dead_diaeresis u Multi_key asciitilde n Multi_key equal e "
		        "Multi_key minus minus minus"));
		BString typed;
		EXPECT_TRUE(GuiDriver::WaitUntil([&] {
			GuiDriver::With(token, [&](BWindow*) { typed = window->account->Text(); });
			return typed == "éüñ€—";
		})) << typed.String();
	});
}


// Visible indexes skip the rows of collapsed headings; full-list indexes
// count every row. Rows get frames indented for their level, with room for
// a picture left of the frame, and the heights their Update set.
TEST_F(ControlsTest, AnOutlineListKeepsVisibleAndFullListIndexes)
{
	RunWithWindow([&](ControlsWindow* window, int32 token, XTest::WindowId id) {
		GuiDriver::With(token, [&](BWindow*) {
			BOutlineListView* outline = window->outline;
			// alone, Friends, ann, bob, Work (closed), carl
			EXPECT_EQ(outline->FullListCountItems(), 6);
			EXPECT_EQ(outline->CountItems(), 5);
			EXPECT_EQ(outline->FullListIndexOf(window->ann), 2);
			EXPECT_EQ(outline->FullListIndexOf(window->carl), 5);
			EXPECT_EQ(outline->IndexOf(window->carl), -1);
			EXPECT_EQ(outline->IndexOf(window->work), 4);
			EXPECT_EQ(outline->ItemAt(4), window->work);
			EXPECT_EQ(outline->FullListItemAt(5), window->carl);
			EXPECT_EQ(window->ann->OutlineLevel(), 1u);
			EXPECT_EQ(outline->Superitem(window->bob), window->friends);
			EXPECT_EQ(outline->Superitem(window->topContact), nullptr);
			// AddUnder puts a row first under its heading.
			EXPECT_EQ(outline->CountItemsUnder(window->friends, true), 2);
			EXPECT_EQ(outline->ItemUnderAt(window->friends, true, 0), window->ann);
			EXPECT_EQ(outline->ItemUnderAt(window->friends, true, 1), window->bob);
			EXPECT_EQ(outline->ItemUnderAt(window->friends, true, 2), nullptr);
			EXPECT_EQ(outline->CountItemsUnder(window->work, true), 1);
			EXPECT_EQ(outline->CountItemsUnder(nullptr, true), 3);
			// Inserting at a full-list index keeps the row's level.
			RecordingItem* dora = new RecordingItem("dora", 1);
			EXPECT_TRUE(outline->AddItem(dora, outline->FullListIndexOf(window->bob) + 1));
			EXPECT_EQ(outline->CountItemsUnder(window->friends, true), 3);
			EXPECT_EQ(outline->IndexOf(dora), 4);

			outline->Expand(window->work);
			EXPECT_EQ(outline->CountItems(), 7);
			EXPECT_EQ(outline->IndexOf(window->carl), 6);
			outline->Select(outline->IndexOf(window->bob));
			EXPECT_EQ(outline->FullListCurrentSelection(), 3);
			outline->Collapse(window->friends);
			EXPECT_EQ(outline->CountItems(), 4);
			EXPECT_EQ(outline->IndexOf(window->carl), 3);
			// A row hidden by its heading is no longer selected.
			EXPECT_EQ(outline->CurrentSelection(), -1);
			EXPECT_FALSE(window->bob->IsSelected());
			outline->Expand(window->friends);
			EXPECT_EQ(outline->RemoveItem(outline->FullListIndexOf(dora)), dora);
			delete dora;
			EXPECT_EQ(outline->CountItems(), 6);
		});
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return window->carl->DrawCount() > 0; }));
		GuiDriver::With(token, [&](BWindow*) { window->UpdateIfNeeded(); });
		GuiDriver::Screenshot(token, "controls-outline");
		GuiDriver::With(token, [&](BWindow*) {
			BRect top = window->topContact->LastFrame();
			BRect heading = window->friends->LastFrame();
			BRect sub = window->ann->LastFrame();
			EXPECT_EQ(top.left, BOutlineListView::kLatchWidth);
			EXPECT_GE(top.left - 8, 0);
			EXPECT_EQ(heading.left, BOutlineListView::kLatchWidth);
			EXPECT_EQ(sub.left, BOutlineListView::kLatchWidth + BOutlineListView::kIndentWidth);
			// Height 19 from Update: each row takes 20 pixels, its frame both edges.
			EXPECT_EQ(window->ann->Height(), 19);
			EXPECT_EQ(top.top, 0);
			EXPECT_EQ(top.bottom, 19);
			EXPECT_EQ(heading.top, 20);
			EXPECT_EQ(sub.top, 40);
			EXPECT_EQ(sub.right, window->outline->Bounds().right);
		});
	});
}


TEST(TranslationUtils, ThePicturesComeFromTheEmbeddedResources)
{
	for (int32 id = 1; id <= 7; id++) {
		SCOPED_TRACE(id);
		std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmap('PNG ', id));
		ASSERT_NE(bitmap, nullptr);
		EXPECT_EQ(bitmap->Bounds(), BRect(0, 0, 15, 15));
		EXPECT_EQ(bitmap->ColorSpace(), B_RGBA32);
	}
	// The participant picture has the panel grey behind its figures.
	std::unique_ptr<BBitmap> participant(BTranslationUtils::GetBitmap('PNG ', 6));
	const uint8* corner = static_cast<const uint8*>(participant->Bits());
	EXPECT_EQ(corner[0], 216);
	EXPECT_EQ(corner[1], 216);
	EXPECT_EQ(corner[2], 216);
	EXPECT_EQ(corner[3], 255);
	EXPECT_EQ(BTranslationUtils::GetBitmap('PNG ', 8), nullptr);
	EXPECT_EQ(BTranslationUtils::GetBitmap('BMP ', 1), nullptr);
}


// The bar beside a list or a transcript follows rows and lines as they come,
// and moving the bar scrolls the target.
TEST_F(ControlsTest, AScrollBarFollowsItsListAndTextView)
{
	RunWithWindow([&](ControlsWindow* window, int32 token, XTest::WindowId id) {
		std::vector<BStringItem*> added;
		GuiDriver::With(token, [&](BWindow*) {
			BScrollBar* bar = static_cast<BScrollView*>(window->FindView("listscroll"))
			                          ->ScrollBar(B_VERTICAL);
			float min = 0;
			float max = 0;
			bar->GetRange(&min, &max);
			EXPECT_EQ(max, 0);
			for (int i = 0; i < 20; i++) {
				added.push_back(new BStringItem("more"));
				window->list->AddItem(added.back());
			}
			bar->GetRange(&min, &max);
			EXPECT_EQ(max, window->list->ContentHeight() - window->list->VisibleHeight());
			EXPECT_GT(max, 0);
			window->list->Select(window->list->CountItems() - 1);
			window->list->ScrollToSelection();
			EXPECT_EQ(bar->Value(), max);
			bar->SetValue(0);
			EXPECT_EQ(window->list->ContentOffset(), 0);
			EXPECT_EQ(window->list->IndexOf(BPoint(10, 1)), 0);

			// The transcript was scrolled to its end when it was filled.
			BScrollBar* textBar = static_cast<BScrollView*>(window->FindView("textscroll"))
			                              ->ScrollBar(B_VERTICAL);
			textBar->GetRange(&min, &max);
			EXPECT_GT(max, 0);
			EXPECT_EQ(textBar->Value(), window->transcript->ContentOffset());
			EXPECT_GT(textBar->Value(), max - window->transcript->LineStep() * 2);
			textBar->SetValue(0);
			EXPECT_EQ(window->transcript->ContentOffset(), 0);
		});
		GuiDriver::Screenshot(token, "controls-scrolled");
		GuiDriver::With(token, [&](BWindow*) {
			for (BStringItem* item : added) {
				window->list->RemoveItem(item);
				delete item;
			}
		});
	});
}


// A plain thread posts a thousand rows a second to a window that appends them
// to a list, as a session does to the protocol log: every row arrives, and the
// last one is drawn without further input.
TEST_F(ControlsTest, AListTakesRowsFromAFloodOfEvents)
{
	const int kRows = 2000;
	RunWithWindow([&](ControlsWindow* window, int32 token, XTest::WindowId id) {
		BMessenger target(window);
		for (int i = 0; i < kRows; i++) {
			BMessage row(kAddRow);
			row.AddInt32("number", i);
			ASSERT_EQ(target.SendMessage(&row), B_OK);
			snooze(1000);
		}
		RecordingItem* last = nullptr;
		ASSERT_TRUE(GuiDriver::WaitUntil([&] {
			GuiDriver::With(token, [&](BWindow*) {
				if (window->list->CountItems() == 5 + kRows)
					last = static_cast<RecordingItem*>(window->list->LastItem());
			});
			return last != nullptr;
		}));
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return last->DrawCount() > 0; }));
		GuiDriver::With(token, [&](BWindow*) {
			EXPECT_STREQ(last->Text(), "row 1999");
			EXPECT_EQ(window->list->IndexOf(last), 4 + kRows);
		});
	});
}


namespace {

// The smallest rectangle holding the dark pixels of a grab of width
// columns: left, top, right, bottom; all -1 when there are none.
std::vector<int>
InkBox(const std::vector<unsigned>& pixels, int width)
{
	std::vector<int> box { -1, -1, -1, -1 };
	for (size_t i = 0; i < pixels.size(); i++) {
		unsigned p = pixels[i];
		if (((p >> 16) & 0xFF) > 110 || ((p >> 8) & 0xFF) > 110 || (p & 0xFF) > 110)
			continue;
		int x = int(i) % width;
		int y = int(i) / width;
		if (box[0] < 0) {
			box = { x, y, x, y };
			continue;
		}
		box = { std::min(box[0], x), std::min(box[1], y), std::max(box[2], x),
			std::max(box[3], y) };
	}
	return box;
}

} // namespace


// A button's label and a text control's draw at the normal size when their
// frame holds it (as the login window's "Save this settings" button does),
// and a text control's label ends at least 4 pixels before its field.
TEST(Labels, DrawAtTheNormalSizeAndKeepClearOfTheirField)
{
	BApplication app("application/x-vnd.Chirpa-labels-test");
	BWindow* window
	        = new BWindow(BRect(100, 100, 400, 220), "Labels", B_TITLED_WINDOW, B_NOT_RESIZABLE);
	BView* panel = new BView(window->Bounds(), "panel", B_FOLLOW_ALL, B_WILL_DRAW);
	panel->SetViewColor(216, 216, 216);
	window->AddChild(panel);
	panel->AddChild(new BButton(BRect(10, 10, 108, 35), "save", "Save this settings", NULL));
	panel->AddChild(new BStringView(BRect(150, 10, 290, 35), "same", "Save this settings"));
	BTextControl* password
	        = new BTextControl(BRect(10, 60, 235, 65), "password", "Password: ", "", NULL);
	password->SetAlignment(B_ALIGN_RIGHT, B_ALIGN_LEFT);
	password->SetDivider(60);
	panel->AddChild(password);
	window->Show();
	GuiDriver::Run(app, [&] {
		int32 token = GuiDriver::WaitForWindow("Labels");
		ASSERT_NE(token, -1);
		GuiDriver::Screenshot(token, "labels");
		BRect frame;
		GuiDriver::With(token, [&](BWindow* w) { frame = w->Frame(); });
		int left = int(frame.left);
		int top = int(frame.top);
		// Inside the button's bevel, and the same text drawn plainly.
		std::vector<int> button = InkBox(XTest::Grab(left + 13, top + 13, 93, 20), 93);
		std::vector<int> plain = InkBox(XTest::Grab(left + 150, top + 10, 141, 26), 141);
		ASSERT_GE(button[0], 0);
		ASSERT_GE(plain[0], 0);
		EXPECT_EQ(button[2] - button[0], plain[2] - plain[0]) << "the label's width";
		EXPECT_EQ(button[3] - button[1], plain[3] - plain[1]) << "the label's height";
		// Left of the field (which starts at the divider, x = 70).
		std::vector<int> label = InkBox(XTest::Grab(left + 10, top + 60, 60, 22), 60);
		ASSERT_GE(label[0], 0);
		EXPECT_LE(10 + label[2], 70 - 1 - int(BTextControl::kLabelGap));
		EXPECT_GE(label[3] - label[1], plain[3] - plain[1] - 3) << "drawn smaller";
	});
}

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <Application.h>
#include <ListItem.h>
#include <ListView.h>
#include <OutlineListView.h>
#include <ScrollBar.h>
#include <ScrollView.h>
#include <String.h>
#include <Window.h>

#include "GuiDriver.h"
#include "XTest.h"

namespace {

// The visible rows as the full list and the headings' states say they are:
// a row shows unless a closed row above it is shallower than it.
std::vector<BListItem*>
ExpectedVisible(BOutlineListView* list)
{
	std::vector<BListItem*> visible;
	std::vector<BListItem*> above; // the row's chain of headings
	for (int32 i = 0; i < list->FullListCountItems(); i++) {
		BListItem* item = list->FullListItemAt(i);
		while (!above.empty() && above.back()->OutlineLevel() >= item->OutlineLevel())
			above.pop_back();
		bool shown = true;
		for (BListItem* heading : above)
			shown = shown && heading->IsExpanded();
		if (shown)
			visible.push_back(item);
		above.push_back(item);
	}
	return visible;
}

} // namespace


// Rows added and removed one by one (as a contact list does, thousands of
// times) keep the visible rows and the selection as a full rebuild would:
// under open and closed headings, and for rows that take the rows after them
// as subitems or hand theirs on.
TEST(OutlineListView, VisibleRowsAndSelectionFollowEveryAddAndRemove)
{
	BApplication app("application/x-vnd.Chirpa-outline-test");
	BWindow* window = new BWindow(
	        BRect(100, 100, 300, 400), "Outline", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
	BOutlineListView* list = new BOutlineListView(window->Bounds(), "outline");
	window->AddChild(list);
	int32 token = window->Token();
	window->Show();
	GuiDriver::Run(app, [&] {
		ASSERT_TRUE(GuiDriver::With(token, [&](BWindow*) {
			std::mt19937 random(7);
			std::vector<BListItem*> removed;
			for (int step = 0; step < 400; step++) {
				SCOPED_TRACE(step);
				int32 count = list->FullListCountItems();
				int choice = random() % 10;
				if (choice < 5 || count < 3) {
					BListItem* item = new BStringItem("row", random() % 3, random() % 4 != 0);
					ASSERT_TRUE(list->AddItem(item, random() % (count + 1)));
				} else if (choice < 8) {
					BListItem* item = list->RemoveItem(static_cast<int32>(random() % count));
					ASSERT_NE(item, nullptr);
					EXPECT_FALSE(item->IsSelected());
					removed.push_back(item);
				} else if (choice == 8 && list->CountItems() > 0) {
					list->Select(static_cast<int32>(random() % list->CountItems()));
				} else {
					BListItem* item = list->FullListItemAt(static_cast<int32>(random() % count));
					if (item->IsExpanded())
						list->Collapse(item);
					else
						list->Expand(item);
				}
				std::vector<BListItem*> expected = ExpectedVisible(list);
				ASSERT_EQ(list->CountItems(), static_cast<int32>(expected.size()));
				for (size_t i = 0; i < expected.size(); i++)
					ASSERT_EQ(list->ItemAt(static_cast<int32>(i)), expected[i]);
				// Only shown rows stay selected.
				for (int32 i = 0; i < list->FullListCountItems(); i++) {
					BListItem* item = list->FullListItemAt(i);
					if (item->IsSelected()) {
						EXPECT_GE(list->IndexOf(item), 0);
					}
				}
			}
			for (BListItem* item : removed)
				delete item;
			while (BListItem* item = list->RemoveItem(static_cast<int32>(0)))
				delete item;
		}));
	});
}


// Lists find a row from where they last saw it; after rows come, go and move
// above and below it (one by one, in batches, collapsed away) every lookup
// still answers what a walk of the rows would, and a row the list does not
// hold (removed, never added, in another list) is not found.
TEST(OutlineListView, IndexesFollowRowsThroughAddsRemovesMovesAndBatches)
{
	BApplication app("application/x-vnd.Chirpa-outline-index-test");
	BWindow* window = new BWindow(
	        BRect(100, 100, 300, 400), "Indexes", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
	BOutlineListView* list = new BOutlineListView(window->Bounds(), "outline");
	BOutlineListView* other = new BOutlineListView(window->Bounds(), "other");
	window->AddChild(list);
	window->AddChild(other);
	int32 token = window->Token();
	window->Show();
	GuiDriver::Run(app, [&] {
		ASSERT_TRUE(GuiDriver::With(token, [&](BWindow*) {
			std::mt19937 random(11);
			std::vector<BListItem*> all;
			auto make = [&](uint32 level) {
				all.push_back(new BStringItem("row", level, true));
				return all.back();
			};
			BListItem* elsewhere = make(0);
			ASSERT_TRUE(other->AddItem(elsewhere));
			for (int i = 0; i < 60; i++)
				ASSERT_TRUE(list->AddItem(make(random() % 2)));
			for (int step = 0; step < 300; step++) {
				SCOPED_TRACE(step);
				int32 count = list->FullListCountItems();
				int choice = random() % 9;
				if (choice == 8) {
					// Many places at once: every row below moves further than
					// a look next to where it was would reach.
					for (int i = 0; i < 25; i++)
						ASSERT_TRUE(list->AddItem(make(0), 0));
					for (int i = 0; i < 12; i++)
						ASSERT_NE(list->RemoveItem(static_cast<int32>(0)), nullptr);
				} else if (choice < 2) {
					BListItem* item = list->FullListItemAt(random() % count);
					ASSERT_TRUE(list->RemoveItem(item));
					ASSERT_TRUE(list->AddItem(item, random() % count));
				} else if (choice < 4 || count < 10) {
					ASSERT_TRUE(list->AddItem(make(random() % 2), random() % (count + 1)));
				} else if (choice < 6) {
					ASSERT_NE(list->RemoveItem(static_cast<int32>(random() % count)), nullptr);
				} else if (choice == 6) {
					std::vector<std::pair<BListItem*, int32>> batch;
					for (int i = 0; i < 5; i++)
						batch.emplace_back(make(1), static_cast<int32>(random() % (count + 1)));
					ASSERT_TRUE(list->AddItems(batch));
					EXPECT_FALSE(list->AddItems({ { batch[0].first, 0 } }));
				} else {
					BListItem* item = list->FullListItemAt(random() % count);
					if (item->IsExpanded())
						list->Collapse(item);
					else
						list->Expand(item);
				}
				EXPECT_FALSE(list->AddItem(list->FullListItemAt(0), 0));
				std::vector<BListItem*> expected = ExpectedVisible(list);
				for (BListItem* item : all) {
					int32 full = -1;
					for (int32 i = 0; i < list->FullListCountItems(); i++) {
						if (list->FullListItemAt(i) == item)
							full = i;
					}
					auto shown = std::find(expected.begin(), expected.end(), item);
					int32 visible = shown == expected.end()
					        ? -1
					        : static_cast<int32>(shown - expected.begin());
					ASSERT_EQ(list->FullListIndexOf(item), full);
					ASSERT_EQ(list->IndexOf(item), visible);
				}
			}
			EXPECT_EQ(other->IndexOf(elsewhere), 0);
			EXPECT_EQ(other->FullListIndexOf(elsewhere), 0);
			list->MakeEmpty();
			other->MakeEmpty();
			for (BListItem* item : all) {
				EXPECT_EQ(list->FullListIndexOf(item), -1);
				EXPECT_EQ(list->IndexOf(item), -1);
				delete item;
			}
		}));
	});
}


namespace {

// A row that notes each time it is drawn; read and written under the GUI lock.
class NotedItem : public BStringItem {
public:
	NotedItem(std::vector<const BListItem*>* drawn, uint32 level = 0)
	    : BStringItem("row", level)
	    , drawn(drawn)
	{
	}

	void DrawItem(BView* owner, BRect frame, bool complete) override
	{
		drawn->push_back(this);
		BStringItem::DrawItem(owner, frame, complete);
	}

private:
	std::vector<const BListItem*>* drawn; // not owned
};

} // namespace


// Nothing is drawn before the window's first expose, however long its
// looper has been idle: a test that counts drawn rows waits for that first.
static bool
WaitForFirstDraw(int32 token, const std::vector<const BListItem*>& drawn)
{
	return GuiDriver::WaitUntil([&] {
		bool shown = false;
		GuiDriver::With(token, [&](BWindow*) { shown = !drawn.empty(); });
		return shown;
	});
}


// A batch of changes redraws the rows whose place or content changed on
// screen and no others: a row replaced in place, a row invalidated, a row
// removed and put back, and an insertion that moves every row below it.
TEST(ListView, RedrawsOnlyTheRowsThatChangedOnScreen)
{
	BApplication app("application/x-vnd.Chirpa-list-damage-test");
	BWindow* window = new BWindow(
	        BRect(100, 100, 300, 400), "Damage", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
	BListView* list = new BListView(window->Bounds(), "list");
	std::vector<const BListItem*> drawn;
	for (int i = 0; i < 40; i++)
		list->AddItem(new NotedItem(&drawn));
	window->AddChild(list);
	int32 token = window->Token();
	window->Show();

	struct Case {
		const char* name;
		std::function<void()> change;
		std::function<std::vector<const BListItem*>()> expected;
	};
	BListItem* added = nullptr;
	std::vector<BListItem*> removed;
	const std::vector<Case> cases = {
		{ "replaced in place",
		        [&] {
		            removed.push_back(list->RemoveItem(3));
		            added = new NotedItem(&drawn);
		            list->AddItem(added, 3);
		        },
		        [&] { return std::vector<const BListItem*> { added }; } },
		{ "invalidated", [&] { list->InvalidateItem(5); },
		        [&] { return std::vector<const BListItem*> { list->ItemAt(5) }; } },
		{ "removed and put back",
		        [&] {
		            BListItem* item = list->RemoveItem(2);
		            list->AddItem(item, 2);
		        },
		        [&] { return std::vector<const BListItem*> { list->ItemAt(2) }; } },
		{ "inserted above others",
		        [&] {
		            added = new NotedItem(&drawn);
		            list->AddItem(added, 1);
		        },
		        [&] {
		            std::vector<const BListItem*> below;
		            BRect bounds = list->Bounds();
		            for (int32 i = 1; i < list->CountItems(); i++) {
			            if (list->ItemFrame(i).top <= bounds.bottom)
				            below.push_back(list->ItemAt(i));
		            }
		            return below;
		        } },
	};
	GuiDriver::Run(app, [&] {
		ASSERT_TRUE(WaitForFirstDraw(token, drawn));
		for (const Case& test : cases) {
			SCOPED_TRACE(test.name);
			std::vector<const BListItem*> expected;
			ASSERT_TRUE(GuiDriver::With(token, [&](BWindow* w) {
				w->UpdateIfNeeded();
				drawn.clear();
				test.change();
				expected = test.expected();
				w->UpdateIfNeeded();
			}));
			// Whatever the main loop drew meanwhile counts too.
			ASSERT_TRUE(GuiDriver::With(token, [&](BWindow* w) {
				w->UpdateIfNeeded();
				EXPECT_EQ(drawn, expected);
			}));
		}
		GuiDriver::With(token, [&](BWindow*) {
			while (BListItem* item = list->RemoveItem(static_cast<int32>(0)))
				delete item;
		});
		for (BListItem* item : removed)
			delete item;
	});
}


// Scrolled into a long outline list, a point finds its row and a redraw
// draws exactly the rows showing, the half-shown top one included.
TEST(ListView, AScrolledListFindsAndDrawsTheRowsShowing)
{
	BApplication app("application/x-vnd.Chirpa-list-scrolled-test");
	BWindow* window = new BWindow(
	        BRect(100, 100, 300, 400), "Scrolled", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
	BOutlineListView* list = new BOutlineListView(window->Bounds(), "list");
	std::vector<const BListItem*> drawn;
	for (int i = 0; i < 300; i++) {
		// a heading every 10 rows, its rows one level deeper
		list->AddItem(new NotedItem(&drawn, i % 10 == 0 ? 0 : 1));
	}
	window->AddChild(list);
	int32 token = window->Token();
	window->Show();
	GuiDriver::Run(app, [&] {
		ASSERT_TRUE(WaitForFirstDraw(token, drawn));
		ASSERT_TRUE(GuiDriver::With(token, [&](BWindow* w) {
			BRect row = list->ItemFrame(0);
			list->ScrollContentTo(100 * (row.Height() + 1) + row.Height() / 2);
			w->UpdateIfNeeded();

			for (int32 i : { 0, 99, 100, 101, 150, 299 }) {
				SCOPED_TRACE(i);
				BRect frame = list->ItemFrame(i);
				EXPECT_EQ(list->IndexOf(frame.LeftTop()), i);
				EXPECT_EQ(list->IndexOf(BPoint(0, frame.bottom)), i);
			}
			EXPECT_EQ(list->IndexOf(BPoint(0, list->ItemFrame(299).bottom + 1)), -1);

			std::vector<const BListItem*> showing;
			BRect bounds = list->Bounds();
			for (int32 i = 0; i < list->CountItems(); i++) {
				BRect frame = list->ItemFrame(i);
				if (frame.bottom >= bounds.top && frame.top <= bounds.bottom)
					showing.push_back(list->ItemAt(i));
			}
			ASSERT_EQ(showing.front(), list->ItemAt(100));
			drawn.clear();
			list->Invalidate();
			w->UpdateIfNeeded();
			EXPECT_EQ(drawn, showing);
		}));
		GuiDriver::With(token, [&](BWindow*) {
			while (BListItem* item = list->RemoveItem(static_cast<int32>(0)))
				delete item;
		});
	});
}


// The scroll bar, the list's offset and what fits agree after every resize
// and every change of rows, for a list that asked for no frame events (as
// the contact list does); and rows that went leave nothing painted behind.
TEST(ListView, TheScrollBarAndTheRowsAgreeAfterResizesAndChanges)
{
	BApplication app("application/x-vnd.Chirpa-list-scroll-test");
	BWindow* window = new BWindow(
	        BRect(100, 100, 300, 300), "Scrolling", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
	BRect frame = window->Bounds();
	frame.right -= B_V_SCROLL_BAR_WIDTH + 2;
	frame.InsetBy(2, 2);
	BListView* list = new BListView(
	        frame, "list", B_SINGLE_SELECTION_LIST, B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
	for (int i = 0; i < 20; i++) {
		BString label;
		label << "Row " << i;
		list->AddItem(new BStringItem(label.String()));
	}
	BScrollView* scroll = new BScrollView("scroll", list, B_FOLLOW_ALL_SIDES, 0, false, true);
	window->AddChild(scroll);
	int32 token = window->Token();
	window->Show();

	// range, value and offset as the user would see them disagree.
	auto expectAgreement = [&](const char* when) {
		SCOPED_TRACE(when);
		GuiDriver::With(token, [&](BWindow*) {
			BScrollBar* bar = scroll->ScrollBar(B_VERTICAL);
			float min = 0;
			float max = 0;
			bar->GetRange(&min, &max);
			float most = std::max(0.0f, list->ContentHeight() - list->VisibleHeight());
			EXPECT_EQ(max, most);
			EXPECT_EQ(bar->Value(), list->ContentOffset());
			EXPECT_LE(list->ContentOffset(), most);
			EXPECT_FLOAT_EQ(bar->Proportion(),
			        std::min(1.0f, list->VisibleHeight() / list->ContentHeight()));
		});
	};
	GuiDriver::Run(app, [&] {
		ASSERT_TRUE(GuiDriver::Settle(token));
		expectAgreement("at first");
		// The last row selected and scrolled to: the bar at the bottom.
		GuiDriver::With(token, [&](BWindow*) {
			list->Select(list->CountItems() - 1);
			list->ScrollToSelection();
		});
		expectAgreement("scrolled to the end");
		struct Step {
			const char* name;
			float height;
		};
		for (const Step& step : { Step { "taller than the rows", 460 }, Step { "short", 120 },
		             Step { "tall again", 460 } }) {
			GuiDriver::With(token, [&](BWindow* w) { w->ResizeTo(200, step.height); });
			ASSERT_TRUE(GuiDriver::WaitUntil([&] {
				float height = 0;
				GuiDriver::With(token, [&](BWindow* w) { height = w->Bounds().Height(); });
				return height == step.height;
			}));
			expectAgreement(step.name);
		}
		// Half the rows go (as "No groups" takes the headings away): below
		// the last row only the list's white remains.
		GuiDriver::With(token, [&](BWindow* w) {
			for (int i = 0; i < 10; i++)
				delete list->RemoveItem(int32(0));
			w->UpdateIfNeeded();
		});
		expectAgreement("after rows went");
		BRect last;
		BRect window;
		GuiDriver::With(token, [&](BWindow* w) {
			w->UpdateIfNeeded();
			last = list->ItemFrame(list->CountItems() - 1);
			BPoint leftTop = list->ConvertToScreen(last.LeftTop());
			BPoint rightBottom = list->ConvertToScreen(last.RightBottom());
			last = BRect(leftTop, rightBottom);
			window = w->Frame();
		});
		snooze(200000); // the X server composes the last redraw
		int top = int(last.bottom) + 2;
		int height = int(window.bottom) - 4 - top;
		ASSERT_GT(height, 20);
		std::vector<unsigned> below = XTest::Grab(int(last.left) + 2, top, 60, height);
		ASSERT_FALSE(below.empty());
		EXPECT_EQ(std::count(below.begin(), below.end(), 0xFFFFFFu), int(below.size()))
		        << "a row left behind";
		GuiDriver::With(token, [&](BWindow*) {
			while (BListItem* item = list->RemoveItem(static_cast<int32>(0)))
				delete item;
		});
	});
}


// Home selects the first row and End the last, as the user reads the list.
TEST(ListView, HomeAndEndSelectTheFirstAndTheLastRow)
{
	BApplication app("application/x-vnd.Chirpa-list-keys-test");
	BWindow* window = new BWindow(
	        BRect(100, 100, 300, 300), "Keys", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
	BListView* list = new BListView(window->Bounds(), "list", B_SINGLE_SELECTION_LIST,
	        B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_NAVIGABLE);
	for (int i = 0; i < 5; i++) {
		BString label;
		label << "Row " << i;
		list->AddItem(new BStringItem(label.String()));
	}
	window->AddChild(list);
	int32 token = window->Token();
	window->Show();
	GuiDriver::Run(app, [&] {
		XTest::WindowId id = XTest::FindWindow("Keys");
		ASSERT_NE(id, 0u);
		BRect third;
		GuiDriver::With(token, [&](BWindow*) { third = list->ItemFrame(2); });
		ASSERT_TRUE(XTest::Click(id, 20, int(third.top + third.Height() / 2)));
		struct Case {
			const char* key;
			int32 selected;
		};
		for (const Case& test : { Case { "Home", 0 }, Case { "End", 4 }, Case { "Home", 0 } }) {
			SCOPED_TRACE(test.key);
			ASSERT_TRUE(XTest::Key(id, test.key));
			EXPECT_TRUE(GuiDriver::WaitUntil([&] {
				int32 selected = -2;
				GuiDriver::With(token, [&](BWindow*) { selected = list->CurrentSelection(); });
				return selected == test.selected;
			}));
		}
		GuiDriver::With(token, [&](BWindow*) {
			while (BListItem* item = list->RemoveItem(static_cast<int32>(0)))
				delete item;
		});
	});
}

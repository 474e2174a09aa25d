#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <Application.h>
#include <ListItem.h>
#include <ListView.h>
#include <OutlineListView.h>
#include <Window.h>

#include "GuiDriver.h"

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


namespace {

// A row that notes each time it is drawn; read and written under the GUI lock.
class NotedItem : public BStringItem {
public:
	NotedItem(std::vector<const BListItem*>* drawn)
	    : BStringItem("row")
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
		ASSERT_TRUE(GuiDriver::WaitUntil([&] {
			bool shown = false;
			GuiDriver::With(token, [&](BWindow*) { shown = !drawn.empty(); });
			return shown;
		}));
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

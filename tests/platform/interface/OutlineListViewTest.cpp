#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <Application.h>
#include <ListItem.h>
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

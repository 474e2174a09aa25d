/*
 * Keeps a tree of rows as one flat list in which a row's outline level gives its depth, and hands
 * the base list view only the rows not hidden under a closed heading. The full list is fullList;
 * the visible rows are a subsequence of it in the same order. A change that cannot affect the
 * place of other rows adds or removes a single visible row, and others go through RebuildVisible.
 * Each item remembers its list and last known index in listedIn and listedAt, which speed up the
 * search for it.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <InterfaceDefs.h>
#include <OutlineListView.h>

#include "RowSearch.h"

namespace {

// Redraws a heading whose latch comes or goes; rows are otherwise damaged
// only where they move.
void
InvalidateRow(BListView& list, const BListItem* item)
{
	if (item != nullptr)
		list.InvalidateItem(list.IndexOf(item));
}


// The row right above full[index] when full[index] is its only subitem (its
// latch shows or goes with it), or NULL.
BListItem*
LoneChildsHeading(const std::vector<BListItem*>& full, int32 index)
{
	// For levels 0, 1, 0 and index 1 this gives the first row. For 0, 1, 1 it gives NULL, since
	// the heading has a latch with or without that row. The row must be in the list: adding calls
	// this after the insertion, removing before the erasure.
	if (index <= 0 || static_cast<size_t>(index) >= full.size())
		return nullptr;
	BListItem* above = full[index - 1];
	if (above->OutlineLevel() >= full[index]->OutlineLevel())
		return nullptr;
	size_t next = static_cast<size_t>(index) + 1;
	return next < full.size() && full[next]->OutlineLevel() > above->OutlineLevel() ? nullptr
	                                                                                : above;
}

} // namespace


BOutlineListView::BOutlineListView(
        BRect frame, const char* name, list_view_type type, uint32 resizingMode, uint32 flags)
    : BListView(frame, name, type, resizingMode, flags)
{
}


BOutlineListView::~BOutlineListView() = default;


bool
BOutlineListView::AddItem(BListItem* item)
{
	return AddItem(item, FullListCountItems());
}


bool
BOutlineListView::AddItem(BListItem* item, int32 fullListIndex)
{
	if (item == nullptr || fullListIndex < 0 || fullListIndex > FullListCountItems()
	        || FullListHasItem(item)) {
		return false;
	}
	// Compared before the insertion, while both counts still describe the same set of rows.
	bool allShown = CountItems() == FullListCountItems();
	fullList.insert(fullList.begin() + fullListIndex, item);
	item->listedIn = this;
	// Rows further down move by one but keep their old listedAt, so that value is a place to start
	// searching, not a reliable index.
	item->listedAt = fullListIndex;
	BListItem* heading = LoneChildsHeading(fullList, fullListIndex);
	int32 visibleIndex;
	bool shown;
	if (allShown) {
		// Every other row is shown, so the new one is unless the row it goes
		// under is closed: the row above is either that row or one of its
		// shown subitems.
		BListItem* above = FullListItemAt(fullListIndex - 1);
		shown = above == nullptr || above->OutlineLevel() >= item->OutlineLevel()
		        || above->IsExpanded();
		visibleIndex = fullListIndex;
	} else
		shown = VisibleIndex(fullListIndex, &visibleIndex);
	// If the next row is deeper, the new row becomes its heading and may hide it, so one insertion
	// is not enough. visibleIndex is set only when shown is true.
	if (AdoptsNothing(fullListIndex) && shown) {
		bool added = BListView::AddItem(item, visibleIndex);
		InvalidateRow(*this, heading);
		return added;
	}
	UpdateItem(item);
	if (AdoptsNothing(fullListIndex))
		ItemsChanged(); // hidden under a closed heading: the visible rows stay
	else
		RebuildVisible();
	InvalidateRow(*this, heading);
	return true;
}


bool
BOutlineListView::AddList(BList* newItems)
{
	if (newItems == nullptr)
		return false;
	// Everything is checked before anything is added, so a failure leaves the list as it was. The
	// set catches an item that occurs twice in newItems, which FullListHasItem cannot see yet.
	std::unordered_set<const BListItem*> adding;
	for (int32 i = 0; i < newItems->CountItems(); i++) {
		BListItem* item = static_cast<BListItem*>(newItems->ItemAt(i));
		if (item == nullptr || FullListHasItem(item) || !adding.insert(item).second)
			return false;
	}
	for (int32 i = 0; i < newItems->CountItems(); i++) {
		BListItem* item = static_cast<BListItem*>(newItems->ItemAt(i));
		UpdateItem(item);
		item->listedIn = this;
		item->listedAt = FullListCountItems();
		fullList.push_back(item);
	}
	RebuildVisible();
	// New rows may sit where deleted ones with the same addresses were.
	Invalidate();
	return true;
}


// Each index refers to the list as it was before the call. Adding X at 1, Y at 1 and Z at 2 to A,
// B gives A, X, Y, B, Z. A single merge and one rebuild replace an insertion and shift for each
// row.
bool
BOutlineListView::AddItems(std::vector<std::pair<BListItem*, int32>> items)
{
	std::unordered_set<const BListItem*> adding;
	for (const auto& [item, index] : items) {
		if (item == nullptr || index < 0 || index > FullListCountItems() || FullListHasItem(item)
		        || !adding.insert(item).second) {
			return false;
		}
	}
	// The stable sort keeps items with the same index in the order the caller gave them.
	std::stable_sort(items.begin(), items.end(),
	        [](const auto& a, const auto& b) { return a.second < b.second; });
	std::vector<BListItem*> merged;
	merged.reserve(fullList.size() + items.size());
	size_t next = 0;
	// The extra round at i == fullList.size() takes the items meant for the end.
	for (size_t i = 0; i <= fullList.size(); i++) {
		for (; next < items.size() && static_cast<size_t>(items[next].second) == i; next++) {
			UpdateItem(items[next].first);
			merged.push_back(items[next].first);
		}
		if (i < fullList.size())
			merged.push_back(fullList[i]);
	}
	fullList.swap(merged);
	for (size_t i = 0; i < fullList.size(); i++) {
		fullList[i]->listedIn = this;
		fullList[i]->listedAt = static_cast<int32>(i);
	}
	RebuildVisible();
	// New rows may sit where deleted ones with the same addresses were.
	Invalidate();
	return true;
}


// Puts the item directly below superitem, ahead of the subitems already there, so repeated calls
// list the newest first. A NULL superitem has index -1 and is refused.
bool
BOutlineListView::AddUnder(BListItem* item, BListItem* superitem)
{
	int32 superIndex = FullListIndexOf(superitem);
	if (item == nullptr || superIndex < 0 || FullListHasItem(item))
		return false;
	item->outlineLevel = superitem->OutlineLevel() + 1;
	return AddItem(item, superIndex + 1);
}


bool
BOutlineListView::RemoveItem(BListItem* item)
{
	return RemoveItem(FullListIndexOf(item)) != nullptr;
}


// Takes out just this row and hands it back without deleting it. Its subitems stay, and from then
// on belong to the nearest shallower row above them, if any.
BListItem*
BOutlineListView::RemoveItem(int32 fullListIndex)
{
	BListItem* item = FullListItemAt(fullListIndex);
	if (item == nullptr)
		return nullptr;
	BListItem* heading = LoneChildsHeading(fullList, fullListIndex);
	item->listedIn = nullptr;
	// With the heading gone, subitems it had hidden may come into view, so the visible rows are
	// worked out again.
	if (!AdoptsNothing(fullListIndex)) {
		fullList.erase(fullList.begin() + fullListIndex);
		RebuildVisible();
		InvalidateRow(*this, heading);
		return item;
	}
	// A shown row is found among the visible ones from where it was last seen.
	int32 visibleIndex = CountItems() == FullListCountItems() ? fullListIndex : IndexOf(item);
	bool visible = visibleIndex >= 0;
	fullList.erase(fullList.begin() + fullListIndex);
	if (visible)
		BListView::RemoveItem(visibleIndex);
	else
		ItemsChanged();
	InvalidateRow(*this, heading);
	return item;
}


// Only lets go of the items; none is deleted here.
void
BOutlineListView::MakeEmpty()
{
	for (BListItem* item : fullList)
		item->listedIn = nullptr;
	fullList.clear();
	BListView::MakeEmpty();
}


BListItem*
BOutlineListView::FullListItemAt(int32 fullListIndex) const
{
	if (fullListIndex < 0 || fullListIndex >= FullListCountItems())
		return nullptr;
	return fullList[fullListIndex];
}


int32
BOutlineListView::FullListIndexOf(const BListItem* item) const
{
	return item == nullptr
	        ? -1
	        : BPrivate::FindRow(fullList, item, item->listedIn == this, item->listedAt);
}


int32
BOutlineListView::FullListCountItems() const
{
	return static_cast<int32>(fullList.size());
}


bool
BOutlineListView::FullListHasItem(const BListItem* item) const
{
	return FullListIndexOf(item) >= 0;
}


bool
BOutlineListView::FullListIsEmpty() const
{
	return fullList.empty();
}


BListItem*
BOutlineListView::FullListFirstItem() const
{
	return FullListItemAt(0);
}


BListItem*
BOutlineListView::FullListLastItem() const
{
	return FullListItemAt(FullListCountItems() - 1);
}


// Counts selected rows from 0 and returns a full list index: with rows 2 and 5 selected, n = 1
// gives 5. Too large or negative an n gives -1.
int32
BOutlineListView::FullListCurrentSelection(int32 n) const
{
	for (size_t i = 0; i < fullList.size(); i++) {
		if (fullList[i]->IsSelected() && n-- == 0)
			return static_cast<int32>(i);
	}
	return -1;
}


BListItem*
BOutlineListView::Superitem(const BListItem* item) const
{
	int32 index = FullListIndexOf(item);
	if (index < 0)
		return nullptr;
	uint32 level = item->OutlineLevel();
	// The nearest shallower row above is the heading even if levels are skipped: in 0, 2 the
	// second row belongs to the first.
	for (int32 i = index - 1; i >= 0; i--) {
		if (fullList[i]->OutlineLevel() < level)
			return fullList[i];
	}
	return nullptr;
}


// A NULL under stands for the whole list, where oneLevelOnly picks the rows of level 0. For levels
// 0, 1, 2, 1, 0 the first row has three rows under it, two of them one level down. The walk ends
// at the first row no deeper than under.
int32
BOutlineListView::CountItemsUnder(BListItem* under, bool oneLevelOnly) const
{
	int32 superIndex = under != nullptr ? FullListIndexOf(under) : -1;
	if (under != nullptr && superIndex < 0)
		return 0;
	int32 count = 0;
	for (int32 i = superIndex + 1; i < FullListCountItems(); i++) {
		if (under != nullptr && fullList[i]->OutlineLevel() <= under->OutlineLevel())
			break;
		if (IsUnder(i, superIndex, oneLevelOnly))
			count++;
	}
	return count;
}


BListItem*
BOutlineListView::ItemUnderAt(BListItem* under, bool oneLevelOnly, int32 index) const
{
	int32 superIndex = under != nullptr ? FullListIndexOf(under) : -1;
	if ((under != nullptr && superIndex < 0) || index < 0)
		return nullptr;
	for (int32 i = superIndex + 1; i < FullListCountItems(); i++) {
		if (under != nullptr && fullList[i]->OutlineLevel() <= under->OutlineLevel())
			break;
		if (IsUnder(i, superIndex, oneLevelOnly) && index-- == 0)
			return fullList[i];
	}
	return nullptr;
}


bool
BOutlineListView::HasSubitems(const BListItem* item) const
{
	int32 index = FullListIndexOf(item);
	BListItem* next = FullListItemAt(index + 1);
	// For an item not in the list, index is -1 and next is the first row, so the index test must
	// come before item is followed.
	return index >= 0 && next != nullptr && next->OutlineLevel() > item->OutlineLevel();
}


// Opens this row only; headings below it keep their own state, so a closed one still hides its
// subitems.
void
BOutlineListView::Expand(BListItem* item)
{
	if (item == nullptr || item->IsExpanded() || !FullListHasItem(item))
		return;
	item->SetExpanded(true);
	RebuildVisible();
	InvalidateRow(*this, item);
}


void
BOutlineListView::Collapse(BListItem* item)
{
	if (item == nullptr || !item->IsExpanded() || !FullListHasItem(item))
		return;
	item->SetExpanded(false);
	RebuildVisible();
	InvalidateRow(*this, item);
}


bool
BOutlineListView::IsExpanded(int32 fullListIndex) const
{
	BListItem* item = FullListItemAt(fullListIndex);
	return item != nullptr && item->IsExpanded();
}


void
BOutlineListView::Draw(BRect updateRect)
{
	// The base draws the rows first, so the latches land on top of them.
	BListView::Draw(updateRect);
	rgb_color high = HighColor();
	SetHighColor(make_color(80, 80, 80));
	// Visible rows are the full list's in order, and a row's full index is
	// never below its visible one: one walk from there finds each row's
	// successor (a latch shows only on rows with subitems).
	int32 first = FirstRowReaching(updateRect.top);
	size_t full = static_cast<size_t>(first);
	float top = ItemFrame(first).top;
	for (int32 i = first; i < CountItems(); i++) {
		BListItem* item = ItemAt(i);
		BRect row(0, top, 0, top + item->Height());
		// Frames include their last pixel, so the next row begins one below bottom.
		top = row.bottom + 1;
		if (row.top > updateRect.bottom)
			break;
		// full is kept from one row to the next, so hidden rows are passed over once and the whole
		// walk stays linear.
		while (full < fullList.size() && fullList[full] != item)
			full++;
		bool hasSubitems = full + 1 < fullList.size()
		        && fullList[full + 1]->OutlineLevel() > item->OutlineLevel();
		if (!hasSubitems)
			continue;
		// A small triangle pointing right when closed, down when open.
		float left = kIndentWidth * item->OutlineLevel();
		float cx = left + 5;
		float cy = std::floor(row.top + row.Height() / 2);
		// The lines shrink by two pixels per step, 7, 5, 3 and 1, which fills the triangle.
		for (int32 step = 0; step <= 3; step++) {
			if (item->IsExpanded())
				StrokeLine(
				        BPoint(cx - 3 + step, cy - 2 + step), BPoint(cx + 3 - step, cy - 2 + step));
			else
				StrokeLine(
				        BPoint(cx - 2 + step, cy - 3 + step), BPoint(cx - 2 + step, cy + 3 - step));
		}
	}
	SetHighColor(high);
}


void
BOutlineListView::KeyDown(const char* bytes, int32 numBytes)
{
	BListItem* selected = ItemAt(CurrentSelection());
	// On a heading the arrow is used up even if the row is already open or closed; without
	// subitems it goes on to the base class.
	if (numBytes == 1 && selected != nullptr && HasSubitems(selected)) {
		if (bytes[0] == B_RIGHT_ARROW) {
			Expand(selected);
			return;
		}
		if (bytes[0] == B_LEFT_ARROW) {
			Collapse(selected);
			return;
		}
	}
	BListView::KeyDown(bytes, numBytes);
}


// Moves the content right to leave room for the latch and the indent of the row's level.
// LatchFrame is derived from this, so changing the indent here also moves the area that takes
// clicks, and Draw has to match.
BRect
BOutlineListView::ContentFrame(int32 index, const BRect& rowFrame) const
{
	BRect frame = rowFrame;
	BListItem* item = ItemAt(index);
	if (item != nullptr)
		frame.left += kLatchWidth + kIndentWidth * item->OutlineLevel();
	return frame;
}


bool
BOutlineListView::RowPressed(int32 index, BPoint where)
{
	BListItem* item = ItemAt(index);
	if (item == nullptr || !HasSubitems(item))
		return false;
	BRect latch = LatchFrame(index);
	// Only x is tested, since index already names the row.
	if (where.x < latch.left || where.x > latch.right)
		return false;
	if (item->IsExpanded())
		Collapse(item);
	else
		Expand(item);
	return true;
}


// Looks at levels alone; callers stop at the end of the subtree themselves. With oneLevelOnly, a
// row that skips a level below its heading does not count.
bool
BOutlineListView::IsUnder(int32 fullIndex, int32 superIndex, bool oneLevelOnly) const
{
	uint32 level = fullList[fullIndex]->OutlineLevel();
	if (superIndex < 0)
		return !oneLevelOnly || level == 0;
	uint32 superLevel = fullList[superIndex]->OutlineLevel();
	return oneLevelOnly ? level == superLevel + 1 : level > superLevel;
}


BRect
BOutlineListView::LatchFrame(int32 index) const
{
	BRect row = ItemFrame(index);
	BRect content = ContentFrame(index, row);
	return BRect(content.left - kLatchWidth, row.top, content.left - 2, row.bottom);
}


// Tells whether the row at fullIndex has no subitems, which is what lets AddItem and RemoveItem
// deal with one row alone.
bool
BOutlineListView::AdoptsNothing(int32 fullIndex) const
{
	BListItem* next = FullListItemAt(fullIndex + 1);
	return next == nullptr || next->OutlineLevel() <= fullList[fullIndex]->OutlineLevel();
}


// With a closed row of level 0, then levels 1 and 0, the second row yields false and the third
// yields visible index 1. On false, visibleIndex is left untouched.
bool
BOutlineListView::VisibleIndex(int32 fullIndex, int32* visibleIndex) const
{
	// The walk of RebuildVisible, counting instead of copying.
	int32 count = 0;
	uint32 hiddenBelow = std::numeric_limits<uint32>::max();
	for (int32 i = 0; i <= fullIndex; i++) {
		BListItem* item = fullList[i];
		if (item->OutlineLevel() > hiddenBelow) {
			if (i == fullIndex)
				return false;
			continue;
		}
		if (i == fullIndex)
			break;
		hiddenBelow = std::numeric_limits<uint32>::max();
		count++;
		if (!item->IsExpanded())
			hiddenBelow = item->OutlineLevel();
	}
	*visibleIndex = count;
	return true;
}


void
BOutlineListView::RebuildVisible()
{
	std::vector<BListItem*> visible;
	visible.reserve(fullList.size());
	// Holds the level of the closed row whose subtree is being skipped; the maximum means nothing
	// is hidden, as no level exceeds it.
	uint32 hiddenBelow = std::numeric_limits<uint32>::max();
	for (BListItem* item : fullList) {
		if (item->OutlineLevel() > hiddenBelow)
			continue;
		// The first row no deeper than the closed one ends the skipping. With A closed at 0, B at
		// 1, C at 2 and D at 0, B and C are skipped and D is shown.
		hiddenBelow = std::numeric_limits<uint32>::max();
		visible.push_back(item);
		if (!item->IsExpanded())
			hiddenBelow = item->OutlineLevel();
	}
	SetVisibleItems(std::move(visible));
}

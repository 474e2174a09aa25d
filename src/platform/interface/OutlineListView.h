#ifndef CHIRPA_INTERFACE_OUTLINELISTVIEW_H
#define CHIRPA_INTERFACE_OUTLINELISTVIEW_H

#include <utility>
#include <vector>

#include <List.h>
#include <ListView.h>

// A list of rows in outline levels: a row's subitems follow it in the full
// list at deeper levels and are shown only while every row above them is
// expanded. The indexes of BListView (ItemAt, IndexOf, CountItems,
// CurrentSelection, InvalidateItem) count visible rows; the FullList calls
// and AddItem/RemoveItem with an index count every row.
//
// A row's frame is indented: a latch column of kLatchWidth pixels, then
// kIndentWidth pixels per outline level. A level-0 row's frame therefore
// starts 12 pixels in, so a picture drawn from frame.left - 8 stays inside
// the list; headings with subitems draw their latch in that column.
class BOutlineListView : public BListView {
public:
	static constexpr int32 kLatchWidth = 12;
	static constexpr int32 kIndentWidth = 16;

	BOutlineListView(BRect frame, const char* name, list_view_type type = B_SINGLE_SELECTION_LIST,
	        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	        uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
	virtual ~BOutlineListView();

	// Appends, or inserts at a full-list index; the row keeps its own level.
	virtual bool AddItem(BListItem* item) override;
	virtual bool AddItem(BListItem* item, int32 fullListIndex) override;
	// Appends every row of newItems (none may be in the list already) in one
	// step; each keeps its own level.
	virtual bool AddList(BList* newItems);
	// Puts each row of items before the row now at its full-list index
	// (FullListCountItems(): at the end), all in one step; rows given the
	// same index keep their order, and each keeps its own level. False, and
	// nothing added, for a bad index or a row in the list already.
	virtual bool AddItems(std::vector<std::pair<BListItem*, int32>> items);
	// Inserts item as the first row under superitem, one level deeper.
	virtual bool AddUnder(BListItem* item, BListItem* superitem);
	// Removes that one row; rows under it stay in the list.
	virtual bool RemoveItem(BListItem* item) override;
	virtual BListItem* RemoveItem(int32 fullListIndex) override;
	virtual void MakeEmpty() override;

	BListItem* FullListItemAt(int32 fullListIndex) const;
	int32 FullListIndexOf(const BListItem* item) const;
	int32 FullListCountItems() const;
	bool FullListHasItem(const BListItem* item) const;
	bool FullListIsEmpty() const;
	BListItem* FullListFirstItem() const;
	BListItem* FullListLastItem() const;
	// The full-list index of the n-th selected row, or -1.
	int32 FullListCurrentSelection(int32 n = 0) const;

	// The nearest row above item at a lower level, or NULL at level 0.
	BListItem* Superitem(const BListItem* item) const;
	// With under NULL, the top-level rows are counted.
	int32 CountItemsUnder(BListItem* under, bool oneLevelOnly) const;
	BListItem* ItemUnderAt(BListItem* under, bool oneLevelOnly, int32 index) const;
	bool HasSubitems(const BListItem* item) const;

	void Expand(BListItem* item);
	void Collapse(BListItem* item);
	bool IsExpanded(int32 fullListIndex) const;

	virtual void Draw(BRect updateRect) override;
	virtual void KeyDown(const char* bytes, int32 numBytes) override;

protected:
	virtual BRect ContentFrame(int32 index, const BRect& rowFrame) const override;
	virtual bool RowPressed(int32 index, BPoint where) override;

private:
	bool IsUnder(int32 fullIndex, int32 superIndex, bool oneLevelOnly) const;
	BRect LatchFrame(int32 index) const;
	// Adding or removing a row that takes no rows under it (the next row is
	// not deeper) changes only that row's place among the visible ones, so
	// the visible rows are patched, not rebuilt: list views with thousands of
	// rows get one change per event.
	bool AdoptsNothing(int32 fullIndex) const;
	// Where the row at fullIndex stands among the visible rows; false when a
	// closed heading above hides it.
	bool VisibleIndex(int32 fullIndex, int32* visibleIndex) const;
	void RebuildVisible();

	std::vector<BListItem*> fullList; // not owned
};

#endif // CHIRPA_INTERFACE_OUTLINELISTVIEW_H

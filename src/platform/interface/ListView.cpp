/*
 * Stacks rows down a view, each taking its height plus one pixel, and scrolls them by an offset
 * subtracted from their content positions. Adding, removing or remeasuring rows brings the cached
 * tops, the total height and the offset up to date, then queues the list. Before FLTK redraws, a
 * check compares the rows last shown with those showing now and invalidates the differences.
 * Selection is kept in the items, so finding it means walking the rows. Mouse and key input ends
 * in Select and Invoke, which post messages carrying row indexes.
 */
#include <algorithm>
#include <cmath>

#include <FL/Fl.H>

#include <Font.h>
#include <InterfaceDefs.h>
#include <ListView.h>
#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <Window.h>

#include "GuiLock.h"
#include "RowSearch.h"
#include "ViewGroup.h"

namespace {

// Lists queued for DamageChangedListRows; guarded by the GUI lock.
std::vector<BListView*> pendingLists;
bool checkInstalled = false; // guarded by the GUI lock


// Adapts the call to the signature FLTK wants for a check; the argument is unused.
void
DamageBeforeRedraw(void*)
{
	BPrivate::DamageChangedListRows();
}

// Two presses on one row within this time count as a double click when the
// event does not say how many clicks it was.
const bigtime_t kDoubleClickTime = 500000;

} // namespace


BPrivate::ScrollTarget::~ScrollTarget()
{
	if (listener != nullptr)
		listener->ScrollTargetGone();
}


void
BPrivate::ScrollTarget::SetScrollListener(ScrollListener* newListener)
{
	listener = newListener;
}


void
BPrivate::ScrollTarget::ScrollStateChanged()
{
	if (listener != nullptr)
		listener->ScrollStateChanged();
}


BPrivate::ScrollListener::~ScrollListener() = default;


BListView::BListView(
        BRect frame, const char* name, list_view_type type, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags)
    , type(type)
    , anchor(-1)
    , offset(0)
    , lastClickIndex(-1)
    , lastClickTime(0)
{
	SetViewColor(255, 255, 255);
	SetLowColor(255, 255, 255);
}


BListView::~BListView()
{
	BPrivate::GuiLock lock;
	// A queued list must leave the queue here, or DamageChangedListRows would call into a
	// destroyed object. NoteRowsChanged queues a list at most once, so one erase is enough.
	if (rowsPending)
		pendingLists.erase(std::find(pendingLists.begin(), pendingLists.end(), this));
}


bool
BListView::AddItem(BListItem* item)
{
	return AddItem(item, CountItems());
}


bool
BListView::AddItem(BListItem* item, int32 index)
{
	// An index equal to CountItems() is accepted and appends.
	if (item == nullptr || index < 0 || index > CountItems())
		return false;
	rows.insert(rows.begin() + index, item);
	item->shownIn = this;
	// Rows pushed down by the insert keep their old shownAt, which only tells a lookup where to
	// start.
	item->shownAt = index;
	// The item is measured first, because the next step adds its height to the total.
	UpdateItem(item);
	RowsChanged(index, item->Height() + 1);
	// A new item may sit where a deleted one with the same address was.
	fresh.push_back(item);
	return true;
}


bool
BListView::RemoveItem(BListItem* item)
{
	// An item that is not in the list yields -1, which the other overload answers with null.
	return RemoveItem(IndexOf(item)) != nullptr;
}


BListItem*
BListView::RemoveItem(int32 index)
{
	BListItem* item = ItemAt(index);
	if (item == nullptr)
		return nullptr;
	// Read before Deselect clears it. The hook runs last, so an override sees the list without the
	// row and with its heights settled; no selection message is posted.
	bool wasSelected = item->IsSelected();
	item->Deselect();
	item->shownIn = nullptr;
	rows.erase(rows.begin() + index);
	RowsChanged(index, -(item->Height() + 1));
	if (wasSelected)
		SelectionChanged();
	return item;
}


void
BListView::MakeEmpty()
{
	bool hadSelection = CurrentSelection() >= 0;
	for (BListItem* item : rows) {
		item->Deselect();
		item->shownIn = nullptr;
	}
	rows.clear();
	offset = 0;
	ItemsChanged();
	if (hadSelection)
		SelectionChanged();
}


BListItem*
BListView::ItemAt(int32 index) const
{
	if (index < 0 || index >= CountItems())
		return nullptr;
	return rows[index];
}


BListItem*
BListView::FirstItem() const
{
	return ItemAt(0);
}


BListItem*
BListView::LastItem() const
{
	return ItemAt(CountItems() - 1);
}


int32
BListView::IndexOf(const BListItem* item) const
{
	return item == nullptr ? -1
	                       : BPrivate::FindRow(rows, item, item->shownIn == this, item->shownAt);
}


int32
BListView::IndexOf(BPoint point) const
{
	// With two rows of height 19 and no scrolling, the tops are 0 and 20 and the content ends at
	// 40. A y of 20 gives row 1, while 45 gives 2, which equals CountItems() and so becomes -1.
	// The second test catches points above the first row.
	int32 index = FirstRowReaching(point.y);
	if (index >= CountItems() || point.y < RowTop(index) - offset)
		return -1;
	return index;
}


int32
BListView::FirstRowReaching(float y) const
{
	// A row reaches y when the next one starts below it. The row tops are
	// worked out only as far down as y: every row past them starts lower.
	int32 count = CountItems();
	// Ensures that tops[0] exists and topsValid is at least 1, as the loop reads tops[topsValid -
	// 1].
	RowTop(0);
	while (topsValid <= static_cast<size_t>(count) && tops[topsValid - 1] - offset <= y)
		RowTop(static_cast<int32>(topsValid));
	int32 first = 0;
	int32 end = count;
	while (first < end) {
		int32 middle = first + (end - first) / 2;
		size_t next = static_cast<size_t>(middle) + 1;
		// A top that is not worked out yet counts as below y: the loop above stops extending only
		// once a top has passed y or no rows are left.
		if (next >= topsValid || tops[next] - offset > y)
			end = middle;
		else
			first = middle + 1;
	}
	return first;
}


int32
BListView::CountItems() const
{
	return static_cast<int32>(rows.size());
}


bool
BListView::IsEmpty() const
{
	return rows.empty();
}


bool
BListView::HasItem(const BListItem* item) const
{
	return IndexOf(item) >= 0;
}


BRect
BListView::ItemFrame(int32 index) const
{
	if (index < 0 || index >= CountItems())
		return BRect();
	BRect bounds = Bounds();
	float top = RowTop(index) - offset;
	// The bottom edge belongs to the row, so a height of 19 at top 0 spans 0 to 19 and the next
	// row starts at 20.
	return BRect(bounds.left, top, bounds.right, top + rows[index]->Height());
}


list_view_type
BListView::ListType() const
{
	return type;
}


int32
BListView::CurrentSelection(int32 n) const
{
	for (size_t i = 0; i < rows.size(); i++) {
		// The countdown runs only for selected rows, thanks to the short circuit. With rows 2 and
		// 5 selected and n = 1, row 2 lowers n to 0 and row 5 is returned.
		if (rows[i]->IsSelected() && n-- == 0)
			return static_cast<int32>(i);
	}
	return -1;
}


void
BListView::Select(int32 index, bool extend)
{
	BListItem* item = ItemAt(index);
	if (item == nullptr)
		return;
	// Nothing changes if the row is already selected and is either being extended to or the only
	// one selected, so no hook or message goes out twice. CurrentSelection(1) asks for a second
	// selected row.
	if (item->IsSelected() && (extend || CurrentSelection(1) < 0))
		return;
	// A single selection list ignores extend and clears the other rows regardless.
	if (!extend || type == B_SINGLE_SELECTION_LIST) {
		for (size_t i = 0; i < rows.size(); i++) {
			if (rows[i] != item && rows[i]->IsSelected()) {
				rows[i]->Deselect();
				InvalidateItem(static_cast<int32>(i));
			}
		}
	}
	item->Select();
	anchor = index;
	InvalidateItem(index);
	// The hook runs before the message is posted, with the items already in their new state.
	SelectionChanged();
	PostSelectionMessage();
}


void
BListView::Deselect(int32 index)
{
	BListItem* item = ItemAt(index);
	if (item == nullptr || !item->IsSelected())
		return;
	item->Deselect();
	InvalidateItem(index);
	SelectionChanged();
	PostSelectionMessage();
}


void
BListView::DeselectAll()
{
	bool changed = false;
	for (size_t i = 0; i < rows.size(); i++) {
		if (rows[i]->IsSelected()) {
			rows[i]->Deselect();
			InvalidateItem(static_cast<int32>(i));
			changed = true;
		}
	}
	// However many rows were cleared, the hook and the message go out once; with nothing selected
	// they do not go out at all.
	if (changed) {
		SelectionChanged();
		PostSelectionMessage();
	}
}


bool
BListView::IsItemSelected(int32 index) const
{
	BListItem* item = ItemAt(index);
	return item != nullptr && item->IsSelected();
}


void
BListView::SelectionChanged()
{
}


// Forces a repaint of a row whose item, place and height are unchanged, which the comparison of
// shown rows would not notice by itself.
void
BListView::InvalidateItem(int32 index)
{
	if (index < 0 || index >= CountItems())
		return;
	// Worked out before the redraw, as the row may still move.
	fresh.push_back(rows[index]);
	NoteRowsChanged();
}


void
BListView::ScrollToSelection()
{
	int32 selected = CurrentSelection();
	if (selected >= 0)
		ScrollTo(selected);
}


void
BListView::ScrollTo(int32 index)
{
	if (index < 0 || index >= CountItems())
		return;
	float top = RowTop(index);
	float bottom = top + rows[index]->Height();
	float visible = VisibleHeight();
	// Scrolls no further than needed: up until the row's top shows, or down until its bottom does.
	// With 100 visible pixels at offset 0, a row at top 200 with height 19 ends before 220, so the
	// offset becomes 120.
	if (top < offset)
		ScrollContentTo(top);
	else if (bottom + 1 > offset + visible)
		ScrollContentTo(bottom + 1 - visible);
}


void
BListView::SetInvocationMessage(BMessage* message)
{
	SetMessage(message);
}


BMessage*
BListView::InvocationMessage() const
{
	return Message();
}


uint32
BListView::InvocationCommand() const
{
	return Command();
}


void
BListView::SetSelectionMessage(BMessage* message)
{
	// The list takes ownership of the message and deletes the one it held; null turns selection
	// messages off.
	selectionMessage.reset(message);
}


BMessage*
BListView::SelectionMessage() const
{
	return selectionMessage.get();
}


uint32
BListView::SelectionCommand() const
{
	return selectionMessage ? selectionMessage->what : 0;
}


status_t
BListView::Invoke(BMessage* which)
{
	BMessage copy;
	if (!PrepareInvocation(which, this, copy))
		return B_BAD_VALUE;
	int32 selected = CurrentSelection();
	// The first index is added unconditionally, so a message sent with nothing selected carries a
	// single -1. Further selected rows follow as more values of the same field, in row order.
	copy.AddInt32("index", selected);
	for (int32 n = 1; (selected = CurrentSelection(n)) >= 0; n++)
		copy.AddInt32("index", selected);
	return Deliver(copy, BPrivate::WindowToken(this));
}


void
BListView::Draw(BRect updateRect)
{
	rgb_color high = HighColor();
	rgb_color low = LowColor();
	// The background is filled with the view colour, then the high colour is put back for the
	// rows.
	SetHighColor(ViewColor());
	FillRect(updateRect);
	SetHighColor(high);
	BRect bounds = Bounds();
	int32 first = FirstRowReaching(updateRect.top);
	float top = RowTop(first) - offset;
	for (int32 i = first; i < CountItems(); i++) {
		BRect frame(bounds.left, top, bounds.right, top + rows[i]->Height());
		// The running top saves a lookup per row; the extra pixel steps past the inclusive bottom
		// edge.
		top = frame.bottom + 1;
		if (frame.bottom < updateRect.top)
			continue;
		if (frame.top > updateRect.bottom)
			break;
		// Rows set the owner's colours as they please; each starts from the list's.
		rows[i]->DrawItem(this, ContentFrame(i, frame), false);
		SetHighColor(high);
		SetLowColor(low);
	}
}


void
BListView::MouseDown(BPoint where)
{
	if (!IsFocus())
		MakeFocus(true);
	int32 index = IndexOf(where);
	if (index < 0)
		return;
	int32 clicks = 1;
	bigtime_t now = system_time();
	const BMessage* event = Window() != nullptr ? Window()->CurrentMessage() : nullptr;
	if (event == nullptr || event->FindInt32("clicks", &clicks) != B_OK) {
		// Without a click count from the event, a second press counts as a double click only on
		// the same row and within the time limit.
		clicks = index == lastClickIndex && now - lastClickTime < kDoubleClickTime ? 2 : 1;
	}
	// After a double click no row is remembered, so a quick third press timed here starts over as
	// a single click.
	lastClickIndex = clicks >= 2 ? -1 : index;
	lastClickTime = now;
	// The hook sees the press before the enabled test, so it can act on disabled rows too;
	// returning true ends the handling.
	if (RowPressed(index, where))
		return;
	if (!rows[index]->IsEnabled())
		return;
	// Selecting comes first, so that the invocation message carries the index of the row just
	// pressed.
	Select(index);
	if (clicks >= 2)
		Invoke();
}


void
BListView::KeyDown(const char* bytes, int32 numBytes)
{
	if (numBytes != 1) {
		BView::KeyDown(bytes, numBytes);
		return;
	}
	int32 selected = CurrentSelection();
	int32 target = -1;
	switch (bytes[0]) {
	case B_ENTER:
	case B_SPACE:
		if (selected >= 0)
			Invoke();
		return;
	case B_UP_ARROW:
		// With nothing selected, selected is -1 and both arrows go to row 0. At either end of the
		// list the target stays on the end row.
		target = selected > 0 ? selected - 1 : 0;
		break;
	case B_DOWN_ARROW:
		target = selected < 0 ? 0 : std::min(selected + 1, CountItems() - 1);
		break;
	case B_HOME:
		target = 0;
		break;
	case B_END:
		target = CountItems() - 1;
		break;
	default:
		BView::KeyDown(bytes, numBytes);
		return;
	}
	// Rejects the targets an empty list produces: 0 from the arrows and Home, -1 from End.
	if (target >= 0 && target < CountItems()) {
		Select(target);
		ScrollToSelection();
	}
}


void
BListView::AttachedToWindow()
{
	BView::AttachedToWindow();
	// Every row is measured again with the view's present font. Since that can change any height,
	// ItemsChanged then rebuilds the tops and the total from scratch.
	for (BListItem* item : rows)
		UpdateItem(item);
	ItemsChanged();
}


void
BListView::FrameResized(float width, float height)
{
	BView::FrameResized(width, height);
}


void
BListView::VisibleSizeChanged()
{
	// The rows now on screen are the ones a later change must repaint or
	// clear; remembering the old ones left a ghost of a row after a resize.
	ClampOffset();
	Invalidate();
	RememberShownRows();
	ScrollStateChanged();
}


void
BListView::SetFont(const BFont* font, uint32 mask)
{
	BView::SetFont(font, mask);
	for (BListItem* item : rows)
		UpdateItem(item);
	ItemsChanged();
}


float
BListView::ContentHeight() const
{
	return contentHeight;
}


float
BListView::VisibleHeight() const
{
	return Bounds().Height() + 1;
}


float
BListView::ContentOffset() const
{
	return offset;
}


void
BListView::ScrollContentTo(float newOffset)
{
	float old = offset;
	offset = newOffset;
	ClampOffset();
	// Compared after clamping, so scrolling further at either end causes no redraw and no notice.
	if (offset != old) {
		Invalidate();
		RememberShownRows();
		ScrollStateChanged();
	}
}


float
BListView::LineStep() const
{
	return rows.empty() ? 16 : rows[0]->Height() + 1;
}


BRect
BListView::ContentFrame(int32 index, const BRect& rowFrame) const
{
	return rowFrame;
}


bool
BListView::RowPressed(int32 index, BPoint where)
{
	return false;
}


void
BListView::SetVisibleItems(std::vector<BListItem*> visible)
{
	// Membership is tracked through shownIn instead of searches: the old rows are unmarked, then
	// the new ones marked. Going from A, B, C to A, C leaves B unmarked, so the loop below
	// deselects it. This must finish before the swap, while rows still holds the old list.
	for (BListItem* item : rows)
		item->shownIn = nullptr;
	for (size_t i = 0; i < visible.size(); i++) {
		visible[i]->shownIn = this;
		visible[i]->shownAt = static_cast<int32>(i);
	}
	bool selectionLost = false;
	for (BListItem* item : rows) {
		if (item->IsSelected() && item->shownIn != this) {
			item->Deselect();
			selectionLost = true;
		}
	}
	rows.swap(visible);
	ItemsChanged();
	if (selectionLost)
		SelectionChanged();
}


void
BListView::UpdateItem(BListItem* item)
{
	BFont font;
	GetFont(&font);
	item->Update(this, &font);
}


void
BListView::ItemsChanged()
{
	topsValid = 0;
	// The entry one past the last row is the total height.
	contentHeight = RowTop(CountItems());
	ClampOffset();
	NoteRowsChanged();
	ScrollStateChanged();
}


void
BListView::RowsChanged(int32 index, float delta)
{
	// A row's top depends only on the rows above it, so the top at index itself stays valid. A
	// change at row 3 keeps tops[0] to tops[3], at most four entries.
	topsValid = std::min(topsValid, static_cast<size_t>(index) + 1);
	contentHeight += delta;
	ClampOffset();
	NoteRowsChanged();
	ScrollStateChanged();
}


float
BListView::RowTop(int32 index) const
{
	size_t wanted = static_cast<size_t>(std::clamp(index, 0, CountItems()));
	tops.resize(rows.size() + 1);
	// Entries beyond the new size are gone when rows were removed, so the valid count must not
	// exceed it.
	topsValid = std::min(topsValid, tops.size());
	if (topsValid == 0) {
		tops[0] = 0;
		topsValid = 1;
	}
	for (; topsValid <= wanted; topsValid++)
		tops[topsValid] = tops[topsValid - 1] + rows[topsValid - 1]->Height() + 1;
	return tops[wanted];
}


void
BListView::CurrentShownRows(std::vector<ShownRow>& out) const
{
	out.clear();
	// The bottom is in content coordinates and exclusive, while the recorded tops are in view
	// coordinates.
	float bottom = offset + VisibleHeight();
	for (int32 i = FirstRowReaching(0); i < CountItems(); i++) {
		float top = RowTop(i);
		if (top >= bottom)
			break;
		float height = rows[i]->Height();
		if (top + height >= offset)
			out.push_back(ShownRow { rows[i], top - offset, height });
	}
}


void
BListView::RememberShownRows()
{
	CurrentShownRows(shown);
}


void
BListView::NoteRowsChanged()
{
	if (BPrivate::GuiLockDepth() == 0) {
		// Changed without the GUI lock (a window being built): the main
		// thread may not look at the rows, so the whole view is redrawn.
		Invalidate();
		RememberShownRows();
		return;
	}
	BPrivate::GuiLock lock;
	// The flag keeps the list from being queued twice before the next check.
	if (!rowsPending) {
		rowsPending = true;
		pendingLists.push_back(this);
		if (!checkInstalled) {
			Fl::add_check(&DamageBeforeRedraw);
			checkInstalled = true;
		}
	}
	BPrivate::NoteDamage();
}


void
BPrivate::DamageChangedListRows()
{
	BPrivate::GuiLock lock;
	std::vector<BListView*> lists;
	// Taking the whole queue and clearing each flag before the work lets a list that changes
	// meanwhile queue itself again.
	lists.swap(pendingLists);
	for (BListView* list : lists) {
		list->rowsPending = false;
		list->DamageChangedRows();
	}
}


void
BListView::DamageChangedRows()
{
	std::vector<ShownRow> now;
	CurrentShownRows(now);
	BRect bounds = Bounds();
	auto damage = [&](const ShownRow& row) {
		Invalidate(BRect(bounds.left, row.top, bounds.right, row.top + row.height));
	};
	// Rows marked fresh are damaged even if they match what was shown; those scrolled out of view
	// are not in now and are passed over.
	for (const ShownRow& row : now) {
		if (std::find(fresh.begin(), fresh.end(), row.item) != fresh.end())
			damage(row);
	}
	fresh.clear();
	// Both lists run down the view: walk them side by side by row top.
	size_t was = 0;
	size_t is = 0;
	// If B is removed from A, B, C with tops 0, 20 and 40, A matches at 0, B and C differ at 20,
	// and the old row at 40 is left over. Damaging that leftover clears the place C moved from.
	while (was < shown.size() && is < now.size()) {
		if (shown[was].top == now[is].top) {
			if (shown[was].item != now[is].item || shown[was].height != now[is].height) {
				damage(shown[was]);
				damage(now[is]);
			}
			was++;
			is++;
		} else if (now[is].top < shown[was].top) {
			damage(now[is++]);
		} else {
			damage(shown[was++]);
		}
	}
	for (; was < shown.size(); was++)
		damage(shown[was]);
	for (; is < now.size(); is++)
		damage(now[is]);
	shown.swap(now);
}


void
BListView::ClampOffset()
{
	// Content shorter than the view gives a limit of 0, which pins the offset and keeps the
	// clamp's bounds in order.
	float most = std::max(0.0f, ContentHeight() - VisibleHeight());
	offset = std::clamp(offset, 0.0f, most);
}


void
BListView::PostSelectionMessage()
{
	// Goes through Invoke, so the message carries the same index fields; after the last row is
	// deselected that is -1.
	if (selectionMessage)
		Invoke(selectionMessage.get());
}

#ifndef CHIRPA_INTERFACE_LISTVIEW_H
#define CHIRPA_INTERFACE_LISTVIEW_H

#include <vector>

#include <Invoker.h>
#include <ListItem.h>
#include <View.h>

class BMessage;

enum list_view_type {
	B_SINGLE_SELECTION_LIST,
	B_MULTIPLE_SELECTION_LIST,
};

namespace BPrivate {

// A view whose content is taller than its frame: a BScrollView drives it
// through these calls and is told when the content or position changes.
class ScrollTarget {
public:
	virtual ~ScrollTarget();
	// Content height and the visible part of it, in pixels.
	virtual float ContentHeight() const = 0;
	virtual float VisibleHeight() const = 0;
	virtual float ContentOffset() const = 0;
	virtual void ScrollContentTo(float offset) = 0;
	virtual float LineStep() const = 0;
	// The view's frame changed size (GUI lock held, any thread): the content
	// offset is kept in range and the bar told.
	virtual void VisibleSizeChanged() { ScrollStateChanged(); }

	// Set by the scroll view around the target.
	void SetScrollListener(class ScrollListener* listener);

protected:
	void ScrollStateChanged();

private:
	class ScrollListener* listener = nullptr; // not owned
};

class ScrollListener {
public:
	virtual ~ScrollListener();
	virtual void ScrollStateChanged() = 0;
	// The target is being destroyed; the listener forgets it.
	virtual void ScrollTargetGone() = 0;
};

// Works out the damage of every list whose rows changed since the last
// redraw; FLTK runs it before it redraws, so a batch of changes costs one
// comparison and damages only the rows that differ on screen.
void DamageChangedListRows();

} // namespace BPrivate

// Rows drawn by their items, one below the other, with single selection.
// A double click or Enter on a row posts the invocation message with the
// row's index in the int32 field "index"; changing the selection posts the
// selection message likewise. The list does not own its items.
class BListView : public BView, public BInvoker, public BPrivate::ScrollTarget {
public:
	BListView(BRect frame, const char* name, list_view_type type = B_SINGLE_SELECTION_LIST,
	        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	        uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
	virtual ~BListView();

	virtual bool AddItem(BListItem* item);
	virtual bool AddItem(BListItem* item, int32 index);
	virtual bool RemoveItem(BListItem* item);
	virtual BListItem* RemoveItem(int32 index);
	// Removes every item without deleting any.
	virtual void MakeEmpty();

	BListItem* ItemAt(int32 index) const;
	BListItem* FirstItem() const;
	BListItem* LastItem() const;
	int32 IndexOf(const BListItem* item) const;
	int32 IndexOf(BPoint point) const;
	int32 CountItems() const;
	bool IsEmpty() const;
	bool HasItem(const BListItem* item) const;
	BRect ItemFrame(int32 index) const;

	list_view_type ListType() const;
	// The index of the n-th selected row, or -1.
	int32 CurrentSelection(int32 n = 0) const;
	void Select(int32 index, bool extend = false);
	void Deselect(int32 index);
	void DeselectAll();
	bool IsItemSelected(int32 index) const;
	virtual void SelectionChanged();

	void InvalidateItem(int32 index);
	void ScrollToSelection();
	void ScrollTo(int32 index);

	virtual void SetInvocationMessage(BMessage* message);
	BMessage* InvocationMessage() const;
	uint32 InvocationCommand() const;
	virtual void SetSelectionMessage(BMessage* message);
	BMessage* SelectionMessage() const;
	uint32 SelectionCommand() const;
	// Posts a copy of message (the invocation message when NULL) with the
	// selected row's "index".
	virtual status_t Invoke(BMessage* message = NULL) override;

	virtual void Draw(BRect updateRect) override;
	virtual void MouseDown(BPoint where) override;
	virtual void KeyDown(const char* bytes, int32 numBytes) override;
	virtual void AttachedToWindow() override;
	virtual void FrameResized(float width, float height) override;
	virtual void SetFont(const BFont* font, uint32 mask = B_FONT_ALL) override;

	// ScrollTarget
	virtual float ContentHeight() const override;
	virtual float VisibleHeight() const override;
	virtual float ContentOffset() const override;
	virtual void ScrollContentTo(float offset) override;
	virtual float LineStep() const override;
	virtual void VisibleSizeChanged() override;

protected:
	// Where a row's content starts: outline lists indent it by level.
	virtual BRect ContentFrame(int32 index, const BRect& rowFrame) const;
	// A press on the row at index; outline lists open and close headings here.
	virtual bool RowPressed(int32 index, BPoint where);
	// Replaces the visible rows (outline lists keep them in step with the
	// full list); selection follows the selected items.
	void SetVisibleItems(std::vector<BListItem*> rows);
	void UpdateItem(BListItem* item);
	void ItemsChanged();
	// The first visible row that reaches down to y (view coordinates) or
	// below it: CountItems() when none does. Found by halving, not a walk.
	int32 FirstRowReaching(float y) const;

private:
	// A row as it was last put on screen (or damaged to be), in view
	// coordinates; only compared, never followed.
	struct ShownRow {
		const BListItem* item;
		float top;
		float height;
	};

	float RowTop(int32 index) const;
	void ClampOffset();
	void PostSelectionMessage();
	// Rows from index on moved or changed; the total grew by delta.
	void RowsChanged(int32 index, float delta);
	// Queues the list for DamageChangedListRows.
	void NoteRowsChanged();
	// Damages only the rows whose item, place or height differ from what
	// is on screen, and the rows asked for, then remembers the rows showing.
	void DamageChangedRows();
	friend void BPrivate::DamageChangedListRows();
	void RememberShownRows();
	void CurrentShownRows(std::vector<ShownRow>& out) const;

	std::vector<BListItem*> rows; // not owned; the visible rows in order
	std::unique_ptr<BMessage> selectionMessage;
	list_view_type type;
	int32 anchor;
	float offset;
	float contentHeight = 0; // the rows' total, kept up to date as rows come and go
	// tops[i] is row i's top in content coordinates; valid below topsValid,
	// extended on demand so a change costs nothing until a row is looked up.
	mutable std::vector<float> tops;
	mutable size_t topsValid = 0;
	std::vector<ShownRow> shown; // the visible rows as last damaged or drawn
	// not owned; rows new or invalidated since the damage was last worked out
	std::vector<const BListItem*> fresh;
	bool rowsPending = false; // queued for DamageChangedListRows
	int32 lastClickIndex;
	bigtime_t lastClickTime;
};

#endif // CHIRPA_INTERFACE_LISTVIEW_H

#ifndef CHIRPA_INTERFACE_LISTITEM_H
#define CHIRPA_INTERFACE_LISTITEM_H

#include <Rect.h>
#include <String.h>
#include <SupportDefs.h>

class BFont;
class BListView;
class BView;

// One row of a BListView or BOutlineListView. The list calls DrawItem with
// the row's frame in the list's coordinates (indented for the row's outline
// level in an outline list) and Update when the row is added or the font
// changes; a row occupies Height() + 1 pixels, as its frame includes both edges.
class BListItem {
public:
	BListItem(uint32 outlineLevel = 0, bool expanded = true);
	virtual ~BListItem();

	float Height() const;
	float Width() const;
	void SetHeight(float height);
	void SetWidth(float width);

	bool IsSelected() const;
	void Select();
	void Deselect();

	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const;

	bool IsExpanded() const;
	void SetExpanded(bool expanded);
	uint32 OutlineLevel() const;

	virtual void DrawItem(BView* owner, BRect frame, bool complete = false) = 0;
	// Measures the row: its width becomes the owner's, its height the font's
	// line height (ascent, descent and leading, rounded up).
	virtual void Update(BView* owner, const BFont* font);

private:
	friend class BListView;
	friend class BOutlineListView;

	float width;
	float height;
	uint32 outlineLevel;
	bool selected;
	bool enabled;
	bool expanded;
	// The list whose rows show the item and the outline list whose full list
	// holds it, each with where it was last seen there: lookups start at
	// that place and a list that does not hold the item answers at once. An
	// item belongs to one list at a time.
	const BListView* shownIn = nullptr;
	mutable int32 shownAt = 0;
	const BListView* listedIn = nullptr;
	mutable int32 listedAt = 0;
};

// A row showing one line of text; selected rows are drawn on a darker band.
class BStringItem : public BListItem {
public:
	BStringItem(const char* text, uint32 outlineLevel = 0, bool expanded = true);
	virtual ~BStringItem();

	virtual void DrawItem(BView* owner, BRect frame, bool complete = false) override;
	virtual void Update(BView* owner, const BFont* font) override;

	virtual void SetText(const char* text);
	const char* Text() const;

private:
	BString text;
	float baselineOffset;
};

#endif // CHIRPA_INTERFACE_LISTITEM_H

/*
 * Holds a list row's size and state flags, and draws a row of text. Update must run with the
 * current font before drawing, since it computes the height and baseline that the drawing relies
 * on. The setters only store values; none of them asks for a redraw.
 */
#include <cmath>

#include <Font.h>
#include <ListItem.h>
#include <View.h>


BListItem::BListItem(uint32 outlineLevel, bool expanded)
    : width(0)
    , height(0)
    , outlineLevel(outlineLevel)
    , selected(false)
    , enabled(true)
    , expanded(expanded)
{
}


BListItem::~BListItem() = default;


float
BListItem::Height() const
{
	return height;
}


float
BListItem::Width() const
{
	return width;
}


void
BListItem::SetHeight(float newHeight)
{
	height = newHeight;
}


void
BListItem::SetWidth(float newWidth)
{
	width = newWidth;
}


bool
BListItem::IsSelected() const
{
	return selected;
}


void
BListItem::Select()
{
	selected = true;
}


void
BListItem::Deselect()
{
	selected = false;
}


void
BListItem::SetEnabled(bool on)
{
	enabled = on;
}


bool
BListItem::IsEnabled() const
{
	return enabled;
}


bool
BListItem::IsExpanded() const
{
	return expanded;
}


void
BListItem::SetExpanded(bool on)
{
	expanded = on;
}


uint32
BListItem::OutlineLevel() const
{
	return outlineLevel;
}


void
BListItem::Update(BView* owner, const BFont* font)
{
	font_height metrics;
	font->GetHeight(&metrics);
	SetHeight(std::ceil(metrics.ascent + metrics.descent + metrics.leading));
	// Without an owner the previous width stays; the font, however, is always dereferenced.
	if (owner != nullptr)
		SetWidth(owner->Bounds().Width());
}


BStringItem::BStringItem(const char* text, uint32 outlineLevel, bool expanded)
    : BListItem(outlineLevel, expanded)
    , text(text)
    , baselineOffset(0)
{
}


BStringItem::~BStringItem() = default;


void
BStringItem::DrawItem(BView* owner, BRect frame, bool complete)
{
	rgb_color high = owner->HighColor();
	// An unselected row that is not drawn completely skips the fill, so its text goes over
	// whatever is already there.
	if (IsSelected() || complete) {
		rgb_color band = owner->ViewColor();
		if (IsSelected()) {
			// The product is computed as int, so 255 * 3 does not overflow; 216 gives 162.
			band.red = band.red * 3 / 4;
			band.green = band.green * 3 / 4;
			band.blue = band.blue * 3 / 4;
		}
		owner->SetHighColor(band);
		owner->FillRect(frame);
		// The text below must use the caller's high colour, not the band's.
		owner->SetHighColor(high);
	}
	owner->DrawString(text.String(), BPoint(frame.left + 4, frame.top + baselineOffset));
}


void
BStringItem::Update(BView* owner, const BFont* font)
{
	BListItem::Update(owner, font);
	font_height metrics;
	font->GetHeight(&metrics);
	// One pixel of air above the text, as the row's frame includes its bottom edge.
	baselineOffset = std::ceil(metrics.ascent) + 1;
	// Replaces the height the base class just set. Ascent 9.3, descent 2.6 and leading 0.4 sum to
	// 12.3, giving height 14, with the baseline 11 below the row's top.
	SetHeight(std::ceil(metrics.ascent + metrics.descent + metrics.leading) + 1);
}


void
BStringItem::SetText(const char* newText)
{
	text = newText;
}


const char*
BStringItem::Text() const
{
	return text.String();
}

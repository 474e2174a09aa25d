/*
 * Draws one line of text, placed afresh from the font's metrics and the bounds at each Draw; the
 * setters store their value under the GUI lock and invalidate the view.
 */
#include <cmath>

#include <StringView.h>

#include "GuiLock.h"


BStringView::BStringView(
        BRect frame, const char* name, const char* text, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags)
    , text(text)
    , align(B_ALIGN_LEFT)
{
	SetViewColor(216, 216, 216);
	SetLowColor(216, 216, 216);
}


BStringView::~BStringView() = default;


void
BStringView::SetText(const char* newText)
{
	BPrivate::GuiLock lock;
	text = newText;
	Invalidate();
}


const char*
BStringView::Text() const
{
	return text.String();
}


void
BStringView::SetAlignment(alignment flag)
{
	BPrivate::GuiLock lock;
	align = flag;
	Invalidate();
}


alignment
BStringView::Alignment() const
{
	return align;
}


void
BStringView::Draw(BRect updateRect)
{
	BRect bounds = Bounds();
	font_height metrics;
	GetFontHeight(&metrics);
	float width = StringWidth(text.String());
	float x = bounds.left;
	if (align == B_ALIGN_RIGHT)
		x = bounds.right - width;
	else if (align == B_ALIGN_CENTER)
		x = bounds.left + std::floor((bounds.Width() + 1 - width) / 2);
	float line = metrics.ascent + metrics.descent;
	// Centres ascent plus descent: with 20 pixel rows, ascent 11 and descent 3, the baseline is 3
	// + 11 = 14 below the top.
	float baseline = bounds.top + std::floor((bounds.Height() + 1 - line) / 2 + metrics.ascent);
	DrawString(text.String(), BPoint(x, baseline));
}

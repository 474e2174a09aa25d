/*
 * Describes fonts as a family, a size and a face, and measures text by mapping them to FLTK's font
 * numbers. A measuring call takes the GUI lock, then opens a MeasuringScope that selects the font
 * and puts the previous one back at its end. Without a display the scope is not usable, and widths
 * and heights come out as 0. The font objects themselves are plain values, so setting or comparing
 * them needs no display.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <Font.h>

#include "FontPrivate.h"
#include "GuiLock.h"

namespace {

const BFont kPlainFont;
const BFont kBoldFont = [] {
	BFont font;
	font.SetFace(B_BOLD_FACE);
	return font;
}();
const BFont kFixedFont = [] {
	BFont font;
	font.SetFamily(BFont::kFixed);
	return font;
}();


// Measures in font, leaving FLTK's current font as it was: the main thread
// may be between two drawing calls that rely on it.
class MeasuringScope {
public:
	explicit MeasuringScope(const BFont& font)
	{
		BPrivate::AssertGuiLocked("BFont measuring");
		// Without a display FLTK would end the process: nothing is measured.
		usable = fl_display != nullptr || BPrivate::CheckDisplay() == B_OK;
		if (!usable)
			return;
		savedFont = fl_font();
		savedSize = fl_size();
		BPrivate::SelectFont(font);
	}


	~MeasuringScope()
	{
		// A saved size of 0 means FLTK had no current font yet, so there is nothing to put back.
		if (usable && savedSize > 0)
			fl_font(savedFont, savedSize);
	}

	bool usable;

private:
	Fl_Font savedFont = 0;
	Fl_Fontsize savedSize = 0;
};

} // namespace

const BFont* be_plain_font = &kPlainFont;
const BFont* be_bold_font = &kBoldFont;
const BFont* be_fixed_font = &kFixedFont;


BFont::BFont()
    : fontFamily(kSans)
    , size(12)
    , face(B_REGULAR_FACE)
{
}


BFont::BFont(const BFont& font) = default;


BFont::BFont(const BFont* font)
    : BFont(font != nullptr ? *font : kPlainFont)
{
}


BFont& BFont::operator=(const BFont& font) = default;


bool
BFont::operator==(const BFont& font) const
{
	return fontFamily == font.fontFamily && size == font.size && face == font.face;
}


bool
BFont::operator!=(const BFont& font) const
{
	return !(*this == font);
}


void
BFont::SetSize(float newSize)
{
	// FLTK sizes are whole pixels; nothing below 1 draws.
	size = std::max(1.0f, newSize);
}


float
BFont::Size() const
{
	return size;
}


void
BFont::SetFace(uint16 newFace)
{
	face = newFace;
}


uint16
BFont::Face() const
{
	return face;
}


void
BFont::SetFamily(family which)
{
	fontFamily = which;
}


BFont::family
BFont::Family() const
{
	return fontFamily;
}


float
BFont::StringWidth(const char* string) const
{
	return StringWidth(string, string != nullptr ? int32(strlen(string)) : 0);
}


float
BFont::StringWidth(const char* string, int32 length) const
{
	if (string == nullptr || length <= 0)
		return 0;
	// Declared before the scope, so the old font is restored while the lock is still held.
	BPrivate::GuiLock lock;
	MeasuringScope scope(*this);
	if (!scope.usable)
		return 0;
	// The length may reach past the terminator: "abc" with length 10 measures 3 bytes.
	return float(fl_width(string, int(strnlen(string, length))));
}


void
BFont::GetHeight(font_height* height) const
{
	if (height == nullptr)
		return;
	BPrivate::GuiLock lock;
	MeasuringScope scope(*this);
	if (!scope.usable) {
		*height = { 0, 0, 0 };
		return;
	}
	height->descent = float(fl_descent());
	// FLTK gives the whole line height, so a height of 15 with a descent of 3 leaves an ascent of
	// 12.
	height->ascent = float(fl_height()) - height->descent;
	height->leading = 0;
}


void
BFont::PrintToStream() const
{
	printf("BFont(%s, %.1f, face 0x%x)\n", fontFamily == kSans ? "sans" : "fixed", size, face);
}


int
BPrivate::FltkFont(const BFont& font)
{
	bool bold = (font.Face() & B_BOLD_FACE) != 0;
	bool italic = (font.Face() & B_ITALIC_FACE) != 0;
	int base = font.Family() == BFont::kFixed ? FL_COURIER : FL_HELVETICA;
	// FLTK numbers the styles of a family as offsets from its plain face, so they add up; other
	// face bits have no effect here.
	return base + (bold ? FL_BOLD : 0) + (italic ? FL_ITALIC : 0);
}


int
BPrivate::FltkFontSize(const BFont& font)
{
	return int(std::lround(font.Size()));
}


void
BPrivate::SelectFont(const BFont& font)
{
	fl_font(FltkFont(font), FltkFontSize(font));
}

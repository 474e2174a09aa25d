/*
 * Small helpers that the controls share to convert colours and sizes, prepare label text and place
 * it.
 */
#include <cmath>

#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include "ControlLook.h"
#include "GuiLock.h"


Fl_Color
BPrivate::ToFlColor(rgb_color color)
{
	return fl_rgb_color(color.red, color.green, color.blue);
}


int
BPrivate::Pixels(float value)
{
	return int(std::lround(value));
}


void
BPrivate::ApplyControlLook(Fl_Widget* widget)
{
	widget->color(fl_rgb_color(216, 216, 216));
	widget->labelcolor(FL_BLACK);
	widget->labelfont(kControlFont);
	widget->labelsize(kControlFontSize);
}


std::string
BPrivate::EscapeLabel(const char* label)
{
	std::string escaped;
	if (label == nullptr)
		return escaped;
	for (const char* c = label; *c != '\0'; c++) {
		if (*c == '&' || *c == '@')
			escaped += *c;
		escaped += *c;
	}
	return escaped;
}


size_t
BPrivate::Utf8Prefix(const char* text, size_t length, size_t maxBytes)
{
	if (length <= maxBytes)
		return length;
	// text[cut] is the first byte left out. With "a" and a two-byte character, maxBytes 2 lands on
	// the continuation byte, so cut drops to 1.
	size_t cut = maxBytes;
	// Step back over continuation bytes (10xxxxxx) to the start of a sequence.
	while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
		cut--;
	return cut;
}


int
BPrivate::CenteredBaseline(int y, int h)
{
	int cap = static_cast<int>(std::lround(fl_size() * 0.73));
	int ink = cap + fl_descent();
	// At size 12 cap is 9; with a descent of 3 the ink is 12 rows, and in 20 rows the baseline is
	// y + 4 + 9.
	return y + (h - ink) / 2 + cap;
}


void
BPrivate::ShowEnabled(Fl_Widget* widget, bool enabled)
{
	if (enabled)
		widget->activate();
	else
		widget->deactivate();
	widget->redraw();
	NoteDamage();
}

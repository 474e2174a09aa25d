/*
 * Supplies the fixed colours and fill patterns of the kit, derives lighter and darker shades from
 * a colour, and translates FLTK's modifier state into the kit's key bits. The colour functions are
 * pure and need no lock; only the modifier query touches FLTK.
 */
#include <algorithm>

#include <FL/Fl.H>

#include <InterfaceDefs.h>

#include "GuiLock.h"

const pattern B_SOLID_HIGH = { { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff } };
const pattern B_SOLID_LOW = { { 0, 0, 0, 0, 0, 0, 0, 0 } };
const pattern B_MIXED_COLORS = { { 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55 } };


rgb_color
ui_color(color_which which)
{
	switch (which) {
	case B_PANEL_BACKGROUND_COLOR:
	case B_MENU_BACKGROUND_COLOR:
	case B_CONTROL_BACKGROUND_COLOR:
		return make_color(216, 216, 216);
	case B_DOCUMENT_BACKGROUND_COLOR:
	case B_LIST_BACKGROUND_COLOR:
	case B_SHINE_COLOR:
		return make_color(255, 255, 255);
	case B_MENU_SELECTION_BACKGROUND_COLOR:
	case B_LIST_SELECTED_BACKGROUND_COLOR:
		return make_color(184, 184, 184);
	case B_NAVIGATION_BASE_COLOR:
	case B_NAVIGATION_PULSE_COLOR:
		return make_color(0, 0, 229);
	case B_WINDOW_TAB_COLOR:
		return make_color(255, 203, 0);
	case B_CONTROL_HIGHLIGHT_COLOR:
		return make_color(102, 152, 203);
	case B_CONTROL_BORDER_COLOR:
	case B_SHADOW_COLOR:
		return make_color(0, 0, 0);
	case B_PANEL_TEXT_COLOR:
	case B_DOCUMENT_TEXT_COLOR:
	case B_CONTROL_TEXT_COLOR:
	case B_MENU_ITEM_TEXT_COLOR:
	case B_MENU_SELECTED_ITEM_TEXT_COLOR:
	case B_LIST_ITEM_TEXT_COLOR:
	case B_LIST_SELECTED_ITEM_TEXT_COLOR:
		return make_color(0, 0, 0);
	}
	// Reached only by a value outside the enumeration, which gets the panel grey. Without a
	// default label, the compiler can warn when a new colour has no case.
	return make_color(216, 216, 216);
}


rgb_color
tint_color(rgb_color color, float tint)
{
	// Below 1 moves each channel towards white, above 1 towards black.
	auto channel = [tint](uint8 value) -> uint8 {
		// With tint 1.147, 216 becomes 216 * 0.853 = 184.2, stored as 184; with 0.385 it becomes
		// 216 + 39 * 0.615, stored as 240. Adding 0.5 rounds to nearest, and the clamp catches
		// tints outside 0 to 2.
		float result;
		if (tint < 1.0f)
			result = value + (255 - value) * (1.0f - tint);
		else
			result = value * (2.0f - tint);
		return uint8(std::clamp(result + 0.5f, 0.0f, 255.0f));
	};
	return make_color(channel(color.red), channel(color.green), channel(color.blue), color.alpha);
}


uint32
modifiers()
{
	BPrivate::GuiLock lock;
	int state = Fl::event_state();
	uint32 result = 0;
	if (state & FL_SHIFT)
		result |= B_SHIFT_KEY;
	// Shortcuts are typed with Control here, as users of this desktop expect.
	if (state & FL_CTRL)
		result |= B_CONTROL_KEY | B_COMMAND_KEY;
	if (state & FL_ALT)
		result |= B_OPTION_KEY;
	if (state & FL_CAPS_LOCK)
		result |= B_CAPS_LOCK;
	return result;
}

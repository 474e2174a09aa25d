/*
 * Draws and runs the FLTK button behind check boxes and radio buttons. Attach creates the widget
 * in the view group of its control, and Show copies the control's value and enabled state into it.
 * Input goes the other way: a click or the space bar changes the widget's own value first and then
 * runs the callback, which is given the control. Label and background are read from the control at
 * each drawing, so the control must outlive the widget.
 */
#include <algorithm>

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <Control.h>

#include "ControlLook.h"
#include "GuiLock.h"
#include "ToggleWidget.h"
#include "ViewGroup.h"


BPrivate::ToggleWidget::ToggleWidget(BControl* owner, Kind kind)
    : Fl_Button(0, 0, 1, 1)
    , owner(owner)
    , kind(kind)
{
	ApplyControlLook(this);
}


BPrivate::ToggleWidget*
BPrivate::ToggleWidget::Attach(BControl* owner, Kind kind, Fl_Callback* clicked)
{
	GuiLock lock;
	Fl_Group::current(nullptr);
	ToggleWidget* widget = new ToggleWidget(owner, kind);
	widget->callback(clicked, owner);
	owner->Group()->AddWidget(widget);
	owner->Group()->SetFocusWidget(widget);
	owner->Group()->SetForwardsInput(false);
	widget->Show();
	return widget;
}


void
BPrivate::ToggleWidget::Show()
{
	GuiLock lock;
	// Any value other than off is shown as on; the widget knows two states.
	value(owner->Value() != B_CONTROL_OFF ? 1 : 0);
	ShowEnabled(this, owner->IsEnabled());
}


void
BPrivate::ToggleWidget::draw()
{
	// Drawing stays inside the frame, as it does when the whole view redraws.
	fl_push_clip(x(), y(), w(), h());
	fl_rectf(x(), y(), w(), h(), ToFlColor(owner->ViewColor()));
	// active_r() also looks at the groups around the widget, so a control in a disabled group is
	// drawn grey.
	bool enabled = active_r();
	int size = std::min(kMarkSize, h());
	int mx = x() + 1;
	// In a frame 22 pixels high, the 12-pixel mark starts 5 pixels down.
	int my = y() + (h() - size) / 2;
	Fl_Color rim = enabled ? fl_rgb_color(96, 96, 96) : fl_rgb_color(160, 160, 160);
	Fl_Color face = enabled ? FL_WHITE : fl_rgb_color(232, 232, 232);
	Fl_Color ink = enabled ? FL_BLACK : fl_rgb_color(140, 140, 140);
	if (kind == kCheck) {
		fl_rectf(mx, my, size, size, face);
		fl_color(rim);
		fl_rect(mx, my, size, size);
		if (value()) {
			fl_color(ink);
			// A tick of two strokes, two pixels thick.
			for (int d = 0; d < 2; d++) {
				// For a size of 12 the tick runs from (3, 5) down to (5, 8) and up to (9, 3),
				// counted from the mark's corner.
				fl_line(mx + 3, my + size / 2 - 1 + d, mx + size / 2 - 1, my + size - 4 + d);
				fl_line(mx + size / 2 - 1, my + size - 4 + d, mx + size - 3, my + 3 + d);
			}
		}
	} else {
		fl_color(face);
		fl_pie(mx, my, size, size, 0, 360);
		fl_color(rim);
		fl_arc(mx, my, size, size, 0, 360);
		if (value()) {
			fl_color(ink);
			// A size of 12 gives a dot of 5 pixels, 3 in from the corner.
			int dot = std::max(2, size / 2 - 1);
			fl_pie(mx + (size - dot) / 2, my + (size - dot) / 2, dot, dot, 0, 360);
		}
	}
	fl_font(labelfont(), labelsize());
	fl_color(enabled ? FL_BLACK : fl_inactive(FL_BLACK));
	int textX = mx + size + 5;
	int baseline = CenteredBaseline(y(), h());
	const char* text = owner->Label();
	// A label wider than the frame is drawn smaller (down to 9 pixels), as a
	// button's is, rather than cut.
	Fl_Fontsize fontSize = labelsize();
	while (fl_width(text) > x() + w() - textX && fontSize > 9)
		fl_font(labelfont(), --fontSize);
	fl_draw(text, textX, baseline);
	if (Fl::focus() == this && visible_focus()) {
		int textWidth = static_cast<int>(fl_width(text));
		fl_color(FL_BLACK);
		fl_line_style(FL_DOT);
		fl_line(textX, baseline + 2, textX + textWidth, baseline + 2);
		// The line style stays set in FLTK until changed, and would make later lines dotted.
		fl_line_style(0);
	}
	fl_pop_clip();
}


int
BPrivate::ToggleWidget::handle(int event)
{
	switch (event) {
	case FL_ENTER:
	case FL_LEAVE:
		return 1;
	case FL_PUSH:
		if (!active_r())
			return 0;
		if (visible_focus())
			take_focus();
		// Taking the push is what makes FLTK send the drag and release here.
		return 1;
	case FL_DRAG:
		return 1;
	case FL_RELEASE:
		// Letting go outside the frame cancels the click.
		if (!active_r() || !Fl::event_inside(this))
			return 1;
		break;
	case FL_KEYBOARD:
		if (Fl::focus() != this || Fl::event_key() != ' ')
			return 0;
		break;
	case FL_FOCUS:
	case FL_UNFOCUS:
		if (!visible_focus())
			return 0;
		redraw();
		return 1;
	default:
		return 0;
	}
	// A click or the space bar: a check box toggles, a radio button turns on.
	value(kind == kCheck ? !value() : 1);
	redraw();
	// Runs after the value is set, so the callback reads the new state. It also runs for a radio
	// button that was already on.
	do_callback();
	return 1;
}

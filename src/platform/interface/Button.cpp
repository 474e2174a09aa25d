/*
 * Implements BButton on top of an FLTK button that paints itself. The constructor makes the widget
 * and hands it to the view's group; a click comes back through ButtonClicked to Invoke. Which
 * button is the default is the window's to know: drawing asks the window each time, while the
 * button remembers just its own wish, to be applied when it is attached.
 */
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/fl_draw.H>

#include <Button.h>
#include <Window.h>

#include "ControlLook.h"
#include "GuiLock.h"
#include "ViewGroup.h"

namespace {

class ButtonWidget : public Fl_Button {
public:
	ButtonWidget(BButton* owner)
	    : Fl_Button(0, 0, 1, 1)
	    , owner(owner)
	{
	}


	void draw() override
	{
		// A default button gives up one pixel on each side for the black frame drawn around it.
		bool isDefault = owner->IsDefault();
		int inset = isDefault ? 1 : 0;
		Fl_Boxtype face = value() ? FL_DOWN_BOX : FL_UP_BOX;
		draw_box(face, x() + inset, y() + inset, w() - 2 * inset, h() - 2 * inset, color());
		if (isDefault) {
			fl_color(FL_BLACK);
			fl_rect(x(), y(), w(), h());
		}
		Fl_Color ink = active_r() ? FL_BLACK : fl_inactive(FL_BLACK);
		fl_font(labelfont(), labelsize());
		fl_color(ink);
		const char* text = owner->Label();
		// A label wider than the frame is drawn smaller (down to 9 pixels)
		// rather than cut: the frames are the ones the windows give.
		Fl_Fontsize size = labelsize();
		int textWidth = static_cast<int>(fl_width(text));
		// The width is measured again at each smaller size. At 9 pixels the loop ends even if the
		// text is still too wide, and the clip below cuts the rest.
		while (textWidth > w() - 4 && size > 9) {
			fl_font(labelfont(), --size);
			textWidth = static_cast<int>(fl_width(text));
		}
		fl_push_clip(x() + 2, y() + 1, w() - 4, h() - 2);
		fl_draw(text, x() + (w() - textWidth) / 2, BPrivate::CenteredBaseline(y(), h()));
		fl_pop_clip();
		if (Fl::focus() == this && visible_focus())
			draw_focus(face, x() + inset, y() + inset, w() - 2 * inset, h() - 2 * inset);
	}

private:
	BButton* owner; // not owned; the button's view owns this widget
};

} // namespace


struct BButton::Private {
	ButtonWidget* widget = nullptr; // owned by the view's group
	std::string shownLabel;
	// Kept apart from the window's state because MakeDefault may be called before there is a
	// window.
	bool wantsDefault = false;
};


static void
ButtonClicked(Fl_Widget* widget, void* data)
{
	// Main thread, GUI lock held: the view outlives its widget.
	static_cast<BButton*>(data)->Invoke();
}


BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message,
        uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags)
    , internal(std::make_unique<Private>())
{
	BPrivate::GuiLock lock;
	// With no current group, FLTK does not add the new widget to whatever group was last begun;
	// AddWidget below places it.
	Fl_Group::current(nullptr);
	internal->widget = new ButtonWidget(this);
	BPrivate::ApplyControlLook(internal->widget);
	internal->widget->callback(&ButtonClicked, this);
	internal->widget->when(FL_WHEN_RELEASE);
	Group()->AddWidget(internal->widget);
	Group()->SetFocusWidget(internal->widget);
	Group()->SetForwardsInput(false);
	// Gives the widget its first label and enabled state; it needs the widget to exist.
	StateChanged();
}


BButton::~BButton() = default;


void
BButton::MakeDefault(bool flag)
{
	BPrivate::GuiLock lock;
	internal->wantsDefault = flag;
	if (Window() != nullptr) {
		// Clearing the flag resets the window's default just when it is this button, so another
		// button's role is left alone.
		if (flag)
			Window()->SetDefaultButton(this);
		else if (Window()->DefaultButton() == this)
			Window()->SetDefaultButton(nullptr);
	}
	internal->widget->redraw();
	BPrivate::NoteDamage();
}


bool
BButton::IsDefault() const
{
	return Window() != nullptr && Window()->DefaultButton() == this;
}


void
BButton::AttachedToWindow()
{
	BControl::AttachedToWindow();
	if (internal->wantsDefault)
		Window()->SetDefaultButton(this);
}


void
BButton::DetachedFromWindow()
{
	// Otherwise the window would keep pointing at a button it no longer holds. The wish in
	// wantsDefault stays, so attaching again restores the role.
	if (Window() != nullptr && Window()->DefaultButton() == this)
		Window()->SetDefaultButton(nullptr);
	BControl::DetachedFromWindow();
}


void
BButton::MakeFocus(bool focus)
{
	BControl::MakeFocus(focus);
}


void
BButton::StateChanged()
{
	BPrivate::GuiLock lock;
	// FLTK's label() stores the pointer, not a copy, so the text has to live in a member. Changing
	// the string may free the old text, so the new pointer is set under the same lock, before
	// anything can draw.
	internal->shownLabel = BPrivate::EscapeLabel(Label());
	internal->widget->label(internal->shownLabel.c_str());
	BPrivate::ShowEnabled(internal->widget, IsEnabled());
}

/*
 * Shows a label and an FLTK button that pops up a BMenu, and turns the entry picked there into a
 * call on the matching BMenuItem. FieldButton keeps an FLTK copy of the menu in its mirror;
 * MenuChanged only marks that copy dirty, and the next draw or event rebuilds it unless a menu is
 * open. A pick runs Picked, which looks the item up in the live menu before choosing it. The
 * view's own Draw paints the label left of the divider, and Place puts the button right of it. The
 * setters take the GUI lock before they change anything.
 */
#include <algorithm>
#include <cmath>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/fl_draw.H>

#include <MenuField.h>
#include <MenuItem.h>

#include "ControlLook.h"
#include "GuiLock.h"
#include "MenuMirror.h"
#include "ViewGroup.h"

namespace {

class FieldButton : public Fl_Menu_Button {
public:
	explicit FieldButton(BMenuField* owner)
	    : Fl_Menu_Button(0, 0, 1, 1)
	    , owner(owner)
	{
	}


	void draw() override
	{
		Refresh();
		bool enabled = active_r();
		draw_box(FL_UP_BOX, x(), y(), w(), h(), color());
		fl_font(textfont(), textsize());
		fl_color(enabled ? FL_BLACK : fl_inactive(FL_BLACK));
		int arrow = 12;
		// Keeps a long label off the arrow: in a button 100 pixels wide the text is cut at x() +
		// 84, while the triangle spans x() + 88 to x() + 96.
		fl_push_clip(x() + 2, y() + 2, w() - arrow - 6, h() - 4);
		fl_draw(shown.c_str(), x() + 6, BPrivate::CenteredBaseline(y(), h()));
		fl_pop_clip();
		// A small triangle pointing down at the right end.
		int ax = x() + w() - arrow - 2;
		int ay = y() + h() / 2 - 2;
		fl_polygon(ax + 2, ay, ax + 10, ay, ax + 6, ay + 4);
		if (Fl::focus() == this && visible_focus())
			draw_focus(FL_UP_BOX, x(), y(), w(), h());
	}


	int handle(int event) override
	{
		Refresh();
		// The popup runs its own event loop, so draw and handle can be entered again while it is
		// up. The open flag stops Refresh from replacing the array the popup reads, and restoring
		// the old value keeps a nested call from clearing the flag too early.
		bool wasOpen = mirror.open;
		mirror.open = true;
		int result = 0;
		if (event == FL_PUSH && active_r()) {
			// Pop the menu over the button with the marked entry under the pointer.
			if (visible_focus())
				take_focus();
			const Fl_Menu_Item* items = menu();
			int marked = mirror.IndexOfMarked();
			const Fl_Menu_Item* start = marked >= 0 ? items + marked : nullptr;
			const Fl_Menu_Item* picked = items->pulldown(x(), y(), w(), h(), start, this);
			// Records the entry and runs the callback while the mirror still counts as open, so
			// the entry that Picked reads through mvalue() stays valid even if marking the item
			// makes the mirror dirty.
			if (picked != nullptr)
				Fl_Menu_Button::picked(picked);
			result = 1;
		} else {
			result = Fl_Menu_Button::handle(event);
		}
		mirror.open = wasOpen;
		return result;
	}


	// Brings the FLTK items and the shown text up to date together. While a menu is open the dirty
	// flag simply stays set, and a later draw or event does the work.
	void Refresh()
	{
		if (!mirror.dirty || mirror.open)
			return;
		BMenu* menu = owner->Menu();
		mirror.Build(menu);
		this->menu(mirror.Items());
		shown = menu != nullptr ? menu->ShownLabel().String() : "";
	}


	static void Picked(Fl_Widget* widget, void* data)
	{
		// Main thread, GUI lock held.
		FieldButton* button = static_cast<FieldButton*>(widget);
		BPrivate::MenuMirror::Choose(
		        BPrivate::MenuMirror::Resolve(button->mvalue(), button->owner->Menu()));
	}

	BPrivate::MenuMirror mirror;

private:
	BMenuField* owner; // not owned; the field's view owns this widget
	std::string shown;
};

} // namespace


struct BMenuField::Private {
	BMenuField* field = nullptr;
	FieldButton* widget = nullptr; // owned by the view's group
	BMenu* menu = nullptr; // owned, through item
	std::unique_ptr<BMenuItem> item; // the entry that holds the menu
	BString label;
	float divider = 0;
	alignment labelAlignment = B_ALIGN_LEFT;
	bool enabled = true;

	// Fits the button between the divider and the right edge. With a divider of 60.5 in a group
	// 200 wide it starts at 60 and is 140 wide; a divider beyond the edge still leaves a width of
	// 1, never zero or less.
	void Place(BPrivate::ViewGroup& group)
	{
		int left = static_cast<int>(std::floor(divider));
		int height = std::min(kButtonHeight, group.h());
		widget->resize(
		        group.x() + left, group.y(), std::max(1, group.w() - left), std::max(1, height));
	}
};


BMenuField::BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
        uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags)
    , internal(std::make_unique<Private>())
{
	BPrivate::GuiLock lock;
	SetViewColor(216, 216, 216);
	SetLowColor(216, 216, 216);
	internal->field = this;
	internal->label = label;
	internal->menu = menu;
	if (menu != nullptr) {
		internal->item = std::make_unique<BMenuItem>(menu);
		menu->SetHost(this);
	}
	BFont font;
	GetFont(&font);
	// Leaves a gap after the label: a text 41.3 wide puts the divider at 42 + 4 = 46. Without a
	// label the button takes the whole width.
	internal->divider
	        = label != nullptr && label[0] != '\0' ? std::ceil(font.StringWidth(label)) + 4 : 0;
	// FLTK adds a new widget to the current group by itself; clearing that leaves AddWidget as the
	// one place that gives the button its parent.
	Fl_Group::current(nullptr);
	internal->widget = new FieldButton(this);
	BPrivate::ApplyControlLook(internal->widget);
	internal->widget->textfont(BPrivate::kControlFont);
	internal->widget->textsize(BPrivate::kControlFontSize);
	internal->widget->selection_color(fl_rgb_color(160, 176, 208));
	internal->widget->callback(&FieldButton::Picked);
	Group()->AddWidget(internal->widget, false);
	Group()->SetFocusWidget(internal->widget);
	Group()->SetForwardsInput(false);
	Private* owner = internal.get();
	Group()->SetLayout([owner](BPrivate::ViewGroup& group) { owner->Place(group); });
	internal->Place(*Group());
}


BMenuField::~BMenuField()
{
	BPrivate::GuiLock lock;
	// The menu is deleted later, when internal goes and item deletes its submenu, so it must let
	// go of this host first.
	if (internal->menu != nullptr)
		internal->menu->SetHost(nullptr);
}


BMenu*
BMenuField::Menu() const
{
	return internal->menu;
}


BMenuItem*
BMenuField::MenuItem() const
{
	return internal->item.get();
}


void
BMenuField::SetLabel(const char* label)
{
	BPrivate::GuiLock lock;
	internal->label = label;
	Invalidate();
}


const char*
BMenuField::Label() const
{
	return internal->label.String();
}


void
BMenuField::SetEnabled(bool enabled)
{
	BPrivate::GuiLock lock;
	internal->enabled = enabled;
	if (enabled)
		internal->widget->activate();
	else
		internal->widget->deactivate();
	Invalidate();
}


bool
BMenuField::IsEnabled() const
{
	return internal->enabled;
}


void
BMenuField::SetAlignment(alignment label)
{
	BPrivate::GuiLock lock;
	internal->labelAlignment = label;
	Invalidate();
}


alignment
BMenuField::Alignment() const
{
	return internal->labelAlignment;
}


void
BMenuField::SetDivider(float position)
{
	BPrivate::GuiLock lock;
	internal->divider = std::max(0.0f, position);
	// The frame has not changed, so the button is placed here rather than by a resize.
	internal->Place(*Group());
	Invalidate();
}


float
BMenuField::Divider() const
{
	return internal->divider;
}


void
BMenuField::Draw(BRect updateRect)
{
	const char* label = internal->label.String();
	if (label[0] == '\0' || internal->divider <= 0)
		return;
	float width = StringWidth(label);
	float x = 0;
	// With a divider of 60 and a label 40 wide, x is 19 for right, 10 for centre and 0 for left. A
	// label wider than the divider would give a negative x, which is raised to 0 below so that its
	// beginning stays readable.
	if (internal->labelAlignment == B_ALIGN_RIGHT)
		x = internal->divider - width - 1;
	else if (internal->labelAlignment == B_ALIGN_CENTER)
		x = (internal->divider - width) / 2;
	float height = std::min(static_cast<float>(kButtonHeight), Bounds().Height() + 1);
	BPrivate::GuiLock lock;
	fl_font(BPrivate::kControlFont, BPrivate::kControlFontSize);
	float baseline = BPrivate::CenteredBaseline(0, static_cast<int>(height));
	rgb_color high = HighColor();
	SetHighColor(internal->enabled ? make_color(0, 0, 0) : make_color(128, 128, 128));
	DrawString(label, BPoint(std::max(0.0f, x), baseline));
	SetHighColor(high);
}


void
BMenuField::MakeFocus(bool focus)
{
	BView::MakeFocus(focus);
}


void
BMenuField::MenuChanged()
{
	BPrivate::GuiLock lock;
	internal->widget->mirror.dirty = true;
	internal->widget->redraw();
	BPrivate::NoteDamage();
}


int32
BMenuField::DefaultTargetToken() const
{
	return BPrivate::WindowToken(this);
}

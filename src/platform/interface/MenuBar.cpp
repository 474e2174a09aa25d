/*
 * Shows a menu tree as an FLTK menu bar, using an array that a mirror builds from the items. A
 * change in the tree only marks the mirror dirty and asks for a redraw; the widget rebuilds the
 * array at its next draw or event. A picked entry is resolved back to a menu item and chosen.
 */
#include <FL/Fl_Menu_Bar.H>

#include <MenuBar.h>
#include <MenuItem.h>
#include <Window.h>

#include "ControlLook.h"
#include "GuiLock.h"
#include "MenuMirror.h"
#include "ViewGroup.h"

namespace {

class MenuBarWidget : public Fl_Menu_Bar {
public:
	explicit MenuBarWidget(BMenuBar* owner)
	    : Fl_Menu_Bar(0, 0, 1, 1)
	    , owner(owner)
	{
	}


	void draw() override
	{
		Refresh();
		Fl_Menu_Bar::draw();
	}


	int handle(int event) override
	{
		Refresh();
		// The array stays as it is while a menu is open: the open menu reads it.
		bool wasOpen = mirror.open;
		// The earlier value is restored afterwards, so a nested call leaves the flag set for the
		// outer one.
		mirror.open = true;
		int result = Fl_Menu_Bar::handle(event);
		mirror.open = wasOpen;
		return result;
	}


	void Refresh()
	{
		// A change made while a menu is open leaves dirty set, and the array is rebuilt at the
		// first draw or event after it closes.
		if (!mirror.dirty || mirror.open)
			return;
		mirror.Build(owner);
		menu(mirror.Items());
	}


	static void Picked(Fl_Widget* widget, void* data)
	{
		// Main thread, GUI lock held.
		MenuBarWidget* bar = static_cast<MenuBarWidget*>(widget);
		BPrivate::MenuMirror::Choose(BPrivate::MenuMirror::Resolve(bar->mvalue(), bar->owner));
	}

	BPrivate::MenuMirror mirror;

private:
	BMenuBar* owner; // not owned; the bar's view owns this widget
};

} // namespace


struct BMenuBar::Private {
	MenuBarWidget* widget = nullptr; // owned by the view's group
	bool resizeToFit = true;
};


BMenuBar::BMenuBar(
        BRect frame, const char* name, uint32 resizingMode, menu_layout layout, bool resizeToFit)
    : BMenu(name, layout)
    , internal(std::make_unique<Private>())
{
	BPrivate::GuiLock lock;
	internal->resizeToFit = resizeToFit;
	SetResizingMode(resizingMode);
	MoveTo(frame.LeftTop());
	ResizeTo(frame.Width(), resizeToFit ? kHeight - 1 : frame.Height());
	SetViewColor(216, 216, 216);
	// FLTK adds new widgets to its current group; clearing that leaves the placement to AddWidget
	// below.
	Fl_Group::current(nullptr);
	internal->widget = new MenuBarWidget(this);
	BPrivate::ApplyControlLook(internal->widget);
	internal->widget->textfont(BPrivate::kControlFont);
	internal->widget->textsize(BPrivate::kControlFontSize);
	internal->widget->box(FL_FLAT_BOX);
	internal->widget->down_box(FL_FLAT_BOX);
	internal->widget->selection_color(fl_rgb_color(160, 176, 208));
	internal->widget->callback(&MenuBarWidget::Picked);
	Group()->AddWidget(internal->widget);
	Group()->SetForwardsInput(false);
	SetHost(this);
}


BMenuBar::~BMenuBar()
{
	// The base destructor runs after this part of the object is gone, so the host must be unset
	// first.
	SetHost(nullptr);
}


void
BMenuBar::AttachedToWindow()
{
	BMenu::AttachedToWindow();
	if (!internal->resizeToFit)
		return;
	BRect room = Parent() != nullptr ? Parent()->Bounds() : Window()->Bounds();
	ResizeTo(room.Width() - Frame().left, kHeight - 1);
}


void
BMenuBar::MenuChanged()
{
	BPrivate::GuiLock lock;
	internal->widget->mirror.dirty = true;
	internal->widget->redraw();
	BPrivate::NoteDamage();
}


int32
BMenuBar::DefaultTargetToken() const
{
	return BPrivate::WindowToken(this);
}

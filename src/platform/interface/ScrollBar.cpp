/*
 * Links an FLTK scrollbar to the view it scrolls. A user's move arrives in Moved and a program's
 * in SetValue; both store the value and then call ValueChanged, which scrolls the target's content
 * or, for other views, its coordinate system. Range, value and proportion are kept as floats, and
 * ShowState turns them into the widget's whole-number position, window and total. The setters take
 * the GUI lock, while Moved already runs under it.
 */
#include <algorithm>
#include <cmath>

#include <FL/Fl_Scrollbar.H>

#include <ListView.h>
#include <ScrollBar.h>

#include "ControlLook.h"
#include "GuiLock.h"
#include "ViewGroup.h"


struct BScrollBar::Private {
	BScrollBar* bar;
	Fl_Scrollbar* widget = nullptr; // owned by the view's group
	BView* target = nullptr; // not owned
	BPrivate::ScrollTarget* scrollTarget = nullptr; // the target's content, when it has one
	float min = 0;
	float max = 0;
	float value = 0;
	float proportion = 1;
	float smallStep = 1;
	float largeStep = 10;
	orientation direction = B_VERTICAL;

	void ShowState()
	{
		// The slider covers the visible part of the content.
		double range = std::max(0.0f, max - min);
		// The proportion is visible / (range + visible), solved here for visible. A range of 300
		// at 0.25 gives 100, so the total is 400 and the window 100, which leaves the widget 300
		// positions to travel. At 1 the division would be by zero, so a window larger than the
		// range is used instead.
		double visible = proportion >= 1 ? range + 1 : range * proportion / (1 - proportion);
		int total = static_cast<int>(std::ceil(range + visible));
		int window = static_cast<int>(std::ceil(visible));
		widget->value(static_cast<int>(std::lround(value - min)), window, 0, std::max(total, 1));
		widget->linesize(std::max(1, static_cast<int>(smallStep)));
		if (range > 0)
			widget->activate();
		else
			widget->deactivate();
		widget->redraw();
		BPrivate::NoteDamage();
	}


	static void Moved(Fl_Widget* widget, void* data)
	{
		// Main thread, GUI lock held: the bar outlives its widget.
		Private* state = static_cast<Private*>(data);
		// The widget counts from 0, so min is added back after ShowState took it off.
		float newValue = state->min + static_cast<Fl_Scrollbar*>(widget)->value();
		if (newValue == state->value)
			return;
		// Stored before the call, so that Value() already gives the new position inside
		// ValueChanged.
		state->value = newValue;
		state->bar->ValueChanged(newValue);
	}
};


BScrollBar::BScrollBar(
        BRect frame, const char* name, BView* target, float min, float max, orientation direction)
    : BView(frame, name,
            direction == B_VERTICAL ? B_FOLLOW_RIGHT | B_FOLLOW_TOP_BOTTOM
                                    : B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM,
            B_WILL_DRAW)
    , internal(std::make_unique<Private>())
{
	BPrivate::GuiLock lock;
	internal->bar = this;
	internal->min = min;
	internal->max = max;
	internal->direction = direction;
	// FLTK adds a new widget to the current group; with none set, AddWidget alone decides where it
	// goes.
	Fl_Group::current(nullptr);
	internal->widget = new Fl_Scrollbar(0, 0, 1, 1);
	BPrivate::ApplyControlLook(internal->widget);
	internal->widget->type(direction == B_VERTICAL ? FL_VERTICAL : FL_HORIZONTAL);
	internal->widget->slider(FL_UP_BOX);
	internal->widget->callback(&Private::Moved, internal.get());
	Group()->AddWidget(internal->widget);
	Group()->SetForwardsInput(false);
	SetTarget(target);
	internal->ShowState();
}


BScrollBar::~BScrollBar() = default;


void
BScrollBar::SetValue(float value)
{
	BPrivate::GuiLock lock;
	// std::clamp needs its bounds in order, so a max below min counts as min.
	value = std::clamp(value, internal->min, std::max(internal->min, internal->max));
	bool changed = value != internal->value;
	internal->value = value;
	internal->ShowState();
	if (changed)
		ValueChanged(value);
}


float
BScrollBar::Value() const
{
	return internal->value;
}


void
BScrollBar::SetRange(float min, float max)
{
	BPrivate::GuiLock lock;
	internal->min = min;
	internal->max = std::max(min, max);
	// The value is pulled into the new range without a ValueChanged call, so a change of range
	// does not itself scroll the target.
	internal->value = std::clamp(internal->value, internal->min, internal->max);
	internal->ShowState();
}


void
BScrollBar::GetRange(float* min, float* max) const
{
	if (min != nullptr)
		*min = internal->min;
	if (max != nullptr)
		*max = internal->max;
}


void
BScrollBar::SetProportion(float proportion)
{
	BPrivate::GuiLock lock;
	internal->proportion = std::clamp(proportion, 0.0f, 1.0f);
	internal->ShowState();
}


float
BScrollBar::Proportion() const
{
	return internal->proportion;
}


void
BScrollBar::SetSteps(float smallStep, float largeStep)
{
	BPrivate::GuiLock lock;
	internal->smallStep = smallStep;
	internal->largeStep = largeStep;
	internal->ShowState();
}


void
BScrollBar::GetSteps(float* smallStep, float* largeStep) const
{
	if (smallStep != nullptr)
		*smallStep = internal->smallStep;
	if (largeStep != nullptr)
		*largeStep = internal->largeStep;
}


void
BScrollBar::SetTarget(BView* target)
{
	BPrivate::GuiLock lock;
	internal->target = target;
	// Null for a view that does not scroll its own content; ValueChanged then falls back to
	// ScrollTo.
	internal->scrollTarget = dynamic_cast<BPrivate::ScrollTarget*>(target);
}


BView*
BScrollBar::Target() const
{
	return internal->target;
}


orientation
BScrollBar::Orientation() const
{
	return internal->direction;
}


void
BScrollBar::ValueChanged(float newValue)
{
	if (internal->scrollTarget != nullptr) {
		internal->scrollTarget->ScrollContentTo(newValue);
	} else if (internal->target != nullptr) {
		BRect bounds = internal->target->Bounds();
		// ScrollTo sets both axes, so the other one is passed back unchanged.
		if (internal->direction == B_VERTICAL)
			internal->target->ScrollTo(bounds.left, newValue);
		else
			internal->target->ScrollTo(newValue, bounds.top);
	}
}

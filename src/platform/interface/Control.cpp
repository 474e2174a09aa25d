/*
 * Keeps the label, value and enabled state that controls share, and turns an invocation into a
 * message. The setters take the GUI lock, store the new state and call the virtual StateChanged,
 * where a subclass updates its widget. Invoke lets PrepareInvocation fill a local message, adds
 * the current value and hands it to Deliver.
 */
#include <Control.h>
#include <Looper.h>
#include <Message.h>
#include <OS.h>

#include "GuiLock.h"
#include "ViewGroup.h"


BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
        uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags)
    , BInvoker(message, nullptr)
    , label(label)
    , value(B_CONTROL_OFF)
    , enabled(true)
{
	SetViewColor(216, 216, 216);
	SetLowColor(216, 216, 216);
}


BControl::~BControl() = default;


void
BControl::SetLabel(const char* newLabel)
{
	BPrivate::GuiLock lock;
	label = newLabel;
	StateChanged();
}


const char*
BControl::Label() const
{
	return label.String();
}


void
BControl::SetValue(int32 newValue)
{
	BPrivate::GuiLock lock;
	// An equal value stops here, so setting it again causes no redraw.
	if (value == newValue)
		return;
	value = newValue;
	StateChanged();
}


int32
BControl::Value() const
{
	return value;
}


void
BControl::SetEnabled(bool on)
{
	BPrivate::GuiLock lock;
	if (enabled == on)
		return;
	enabled = on;
	StateChanged();
}


bool
BControl::IsEnabled() const
{
	return enabled;
}


status_t
BControl::Invoke(BMessage* which)
{
	BMessage copy;
	if (!PrepareInvocation(which, this, copy))
		return B_BAD_VALUE;
	copy.AddInt32("be:value", value);
	// Without a target of its own a control talks to its window, by token.
	return Deliver(copy, BPrivate::WindowToken(this));
}


void
BControl::StateChanged()
{
	Invalidate();
}


void
BControl::SetValueNoUpdate(int32 newValue)
{
	value = newValue;
}

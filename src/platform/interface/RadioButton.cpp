/*
 * Keeps at most one button on among radio buttons that share a parent view. A click enters through
 * the widget's callback, which stores the on value, turns the siblings off and then invokes the
 * message; SetValue runs the same sibling pass for program changes. Siblings are switched off
 * through their own SetValue, and an off value starts no further pass, so the calls end there.
 */
#include <RadioButton.h>

#include "GuiLock.h"
#include "ToggleWidget.h"
#include "ViewGroup.h"


struct BRadioButton::Private {
	BPrivate::ToggleWidget* widget = nullptr; // owned by the view's group

	static void Clicked(Fl_Widget* widget, void* data)
	{
		// Main thread, GUI lock held: the view and its siblings outlive the widget.
		BRadioButton* button = static_cast<BRadioButton*>(data);
		button->SetValueNoUpdate(B_CONTROL_ON);
		button->TurnOffSiblings();
		if (button->Message() != nullptr)
			button->Invoke();
	}
};


BRadioButton::BRadioButton(BRect frame, const char* name, const char* label, BMessage* message,
        uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags)
    , internal(std::make_unique<Private>())
{
	internal->widget = BPrivate::ToggleWidget::Attach(
	        this, BPrivate::ToggleWidget::kRadio, &Private::Clicked);
}


BRadioButton::~BRadioButton() = default;


void
BRadioButton::SetValue(int32 value)
{
	BPrivate::GuiLock lock;
	// Every nonzero value counts as on: SetValue(5) stores B_CONTROL_ON.
	BControl::SetValue(value != B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF);
	if (value != B_CONTROL_OFF)
		TurnOffSiblings();
}


void
BRadioButton::StateChanged()
{
	internal->widget->Show();
}


void
BRadioButton::TurnOffSiblings()
{
	BView* parent = Parent();
	if (parent == nullptr)
		return;
	for (int32 i = 0; i < parent->CountChildren(); i++) {
		BRadioButton* sibling = dynamic_cast<BRadioButton*>(parent->ChildAt(i));
		if (sibling != nullptr && sibling != this && sibling->Value() != B_CONTROL_OFF)
			sibling->SetValue(B_CONTROL_OFF);
	}
}

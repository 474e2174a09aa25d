/*
 * Ties a check box's value to an FLTK toggle: a click copies the toggle's state into the value and
 * then invokes, while a value set by the program reaches the toggle through StateChanged.
 */
#include <CheckBox.h>

#include "GuiLock.h"
#include "ToggleWidget.h"
#include "ViewGroup.h"


struct BCheckBox::Private {
	BPrivate::ToggleWidget* widget = nullptr; // owned by the view's group

	static void Clicked(Fl_Widget* widget, void* data)
	{
		// Main thread, GUI lock held: the view outlives its widget.
		BCheckBox* box = static_cast<BCheckBox*>(data);
		// Stored without calling StateChanged, since the toggle already shows the new state.
		box->SetValueNoUpdate(static_cast<BPrivate::ToggleWidget*>(widget)->value() ? 1 : 0);
		if (box->Message() != nullptr)
			box->Invoke();
	}
};


BCheckBox::BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
        uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags)
    , internal(std::make_unique<Private>())
{
	internal->widget = BPrivate::ToggleWidget::Attach(
	        this, BPrivate::ToggleWidget::kCheck, &Private::Clicked);
}


BCheckBox::~BCheckBox() = default;


void
BCheckBox::StateChanged()
{
	internal->widget->Show();
}

#include <CheckBox.h>

#include <GuiLock.h>
#include <ToggleWidget.h>
#include <ViewGroup.h>


struct BCheckBox::Private {
	BPrivate::ToggleWidget* widget = nullptr; // owned by the view's group

	static void Clicked(Fl_Widget* widget, void* data)
	{
		// Main thread, GUI lock held: the view outlives its widget.
		BCheckBox* box = static_cast<BCheckBox*>(data);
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
	BPrivate::GuiLock lock;
	Fl_Group::current(nullptr);
	internal->widget = new BPrivate::ToggleWidget(this, BPrivate::ToggleWidget::kCheck);
	internal->widget->callback(&Private::Clicked, this);
	Group()->AddWidget(internal->widget);
	Group()->SetFocusWidget(internal->widget);
	Group()->SetForwardsInput(false);
	StateChanged();
}


BCheckBox::~BCheckBox() = default;


void
BCheckBox::StateChanged()
{
	BPrivate::GuiLock lock;
	internal->widget->value(Value() != B_CONTROL_OFF ? 1 : 0);
	if (IsEnabled())
		internal->widget->activate();
	else
		internal->widget->deactivate();
	internal->widget->redraw();
	BPrivate::NoteDamage();
}

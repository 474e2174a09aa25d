#include <atomic>
#include <cstdio>

#include <Alert.h>

namespace {

// Until a window presenter is installed, an alert is a line on standard error
// answered at once with its first button.
class StandardErrorPresenter : public BAlertPresenter {
public:
	int32 Present(const BAlert& alert, bool synchronous) override
	{
		fprintf(stderr, "alert %s: %s\n", alert.Title(), alert.Text());
		return 0;
	}
};


BAlertPresenter*
DefaultPresenter()
{
	// Never destroyed, so an alert raised while the process exits still works.
	static BAlertPresenter* presenter = new StandardErrorPresenter;
	return presenter;
}


std::atomic<BAlertPresenter*> installedPresenter { nullptr };

} // namespace


BAlert::BAlert(const char* title, const char* text, const char* button0Label,
        const char* button1Label, const char* button2Label, button_width width, alert_type type)
    : title(title)
    , text(text)
    , buttonCount(0)
    , width(width)
    , type(type)
{
	// Buttons count up to the first missing label.
	for (const char* label : { button0Label, button1Label, button2Label }) {
		if (label == nullptr)
			break;
		labels[buttonCount++] = label;
	}
}


BAlert::~BAlert() = default;


int32
BAlert::Go()
{
	int32 result = Presenter()->Present(*this, true);
	delete this;
	return result;
}


status_t
BAlert::Go(BInvoker* invoker)
{
	// The program never asks to be told which button was pressed, so the
	// invoker is not kept.
	Presenter()->Present(*this, false);
	delete this;
	return B_OK;
}


void
BAlert::SetShortcut(int32 index, char key)
{
	if (index >= 0 && index < buttonCount)
		shortcuts[index] = key;
}


char
BAlert::Shortcut(int32 index) const
{
	return index >= 0 && index < buttonCount ? shortcuts[index] : 0;
}


int32
BAlert::EscapeButton() const
{
	const char escape = 0x1b;
	for (int32 i = 0; i < buttonCount; i++) {
		if (shortcuts[i] == escape)
			return i;
	}
	for (int32 i = 0; i < buttonCount; i++) {
		if (labels[i] == "Cancel")
			return i;
	}
	return buttonCount == 1 ? 0 : -1;
}


const char*
BAlert::Title() const
{
	return title.String();
}


const char*
BAlert::Text() const
{
	return text.String();
}


int32
BAlert::CountButtons() const
{
	return buttonCount;
}


const char*
BAlert::ButtonLabel(int32 index) const
{
	if (index < 0 || index >= buttonCount)
		return nullptr;
	return labels[index].String();
}


button_width
BAlert::ButtonWidth() const
{
	return width;
}


alert_type
BAlert::Type() const
{
	return type;
}


void
BAlert::SetPresenter(BAlertPresenter* presenter)
{
	installedPresenter = presenter;
}


BAlertPresenter*
BAlert::Presenter()
{
	BAlertPresenter* presenter = installedPresenter;
	return presenter != nullptr ? presenter : DefaultPresenter();
}


BAlertPresenter::~BAlertPresenter() = default;

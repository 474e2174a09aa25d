#include <cmath>

#include <FL/Fl_Input.H>

#include <Button.h>
#include <Font.h>
#include <Message.h>
#include <String.h>
#include <TextControl.h>
#include <TextView.h>
#include <Window.h>

#include "ControlLook.h"
#include "GuiLock.h"
#include "ViewGroup.h"
#include "WindowPrivate.h"


struct BTextControl::Private {
	BTextControl* control;
	BTextView* text = nullptr; // a child view; the control owns it
	std::unique_ptr<BMessage> modificationMessage;
	float divider = 0;
	alignment labelAlignment = B_ALIGN_LEFT;
	alignment textAlignment = B_ALIGN_LEFT;
	bool enterTakesText = false;

	void PlaceText()
	{
		BRect bounds = control->Bounds();
		float left = std::floor(divider);
		text->MoveTo(left, 0);
		text->ResizeTo(std::max(0.0f, bounds.right - left), kHeight - 1);
	}


	// Main thread, GUI lock held (an FLTK callback): posts by token only.
	void EnterPressed()
	{
		if (control->Message() != nullptr && enterTakesText) {
			// The text leaves the field in this step, before another key can
			// reach it.
			BMessage message(*control->Message());
			message.AddString("text", text->Text());
			text->SetText("");
			control->Invoke(&message);
		} else if (control->Message() != nullptr)
			control->Invoke();
		BWindow::Private::PressDefaultButton(control->Window());
	}


	void Modified()
	{
		if (modificationMessage)
			control->Invoke(modificationMessage.get());
	}
};


BTextControl::BTextControl(BRect frame, const char* name, const char* label,
        const char* initialText, BMessage* message, uint32 resizingMode, uint32 flags)
    : BControl(BRect(frame.left, frame.top, frame.right, frame.top + kHeight - 1), name, label,
            message, resizingMode, flags)
    , internal(std::make_unique<Private>())
{
	BPrivate::GuiLock lock;
	internal->control = this;
	BFont font;
	GetFont(&font);
	internal->divider
	        = label != nullptr && label[0] != '\0' ? std::ceil(font.StringWidth(label)) + 4 : 0;
	BRect bounds = Bounds();
	internal->text = new BTextView(BRect(internal->divider, 0, bounds.right, kHeight - 1), "_input",
	        B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE, BTextView::SingleLine());
	internal->text->SetText(initialText);
	Private* owner = internal.get();
	internal->text->SetLineHooks(
	        [owner]() { owner->EnterPressed(); }, [owner]() { owner->Modified(); });
	AddChild(internal->text);
}


BTextControl::~BTextControl() = default;


void
BTextControl::SetEnterTakesText(bool takes)
{
	internal->enterTakesText = takes;
}


void
BTextControl::SetText(const char* text)
{
	internal->text->SetText(text);
}


const char*
BTextControl::Text() const
{
	return internal->text->Text();
}


BTextView*
BTextControl::TextView() const
{
	return internal->text;
}


void
BTextControl::SetModificationMessage(BMessage* message)
{
	internal->modificationMessage.reset(message);
}


BMessage*
BTextControl::ModificationMessage() const
{
	return internal->modificationMessage.get();
}


void
BTextControl::SetDivider(float position)
{
	BPrivate::GuiLock lock;
	internal->divider = std::max(0.0f, position);
	internal->PlaceText();
	Invalidate();
}


float
BTextControl::Divider() const
{
	return internal->divider;
}


void
BTextControl::SetAlignment(alignment label, alignment text)
{
	BPrivate::GuiLock lock;
	// The field shows its text from the left; only the label moves.
	internal->labelAlignment = label;
	internal->textAlignment = text;
	Invalidate();
}


void
BTextControl::GetAlignment(alignment* label, alignment* text) const
{
	if (label != nullptr)
		*label = internal->labelAlignment;
	if (text != nullptr)
		*text = internal->textAlignment;
}


void
BTextControl::SetLabel(const char* label)
{
	BControl::SetLabel(label);
}


void
BTextControl::SetEnabled(bool enabled)
{
	BPrivate::GuiLock lock;
	BControl::SetEnabled(enabled);
	Fl_Widget* input = internal->text->Group()->FocusWidget();
	BPrivate::ShowEnabled(input, enabled);
}


void
BTextControl::MakeFocus(bool focus)
{
	internal->text->MakeFocus(focus);
}


void
BTextControl::Draw(BRect updateRect)
{
	const char* label = Label();
	if (label == nullptr || label[0] == '\0' || internal->divider <= 0)
		return;
	// The label's ink (trailing blanks are room) keeps kLabelGap pixels
	// before the field; a label the divider cannot hold at the normal size
	// is drawn smaller, down to 9 pixels, rather than touch the field.
	BString ink(label);
	while (ink.Length() > 0 && ink[ink.Length() - 1] == ' ')
		ink.Truncate(ink.Length() - 1);
	BFont normal;
	GetFont(&normal);
	BFont font(normal);
	float room = internal->divider - kLabelGap;
	float width = font.StringWidth(ink.String());
	while (width > room && font.Size() > 9) {
		font.SetSize(font.Size() - 1);
		width = font.StringWidth(ink.String());
	}
	float x = 0;
	if (internal->labelAlignment == B_ALIGN_RIGHT)
		x = room - width;
	else if (internal->labelAlignment == B_ALIGN_CENTER)
		x = (room - width) / 2;
	SetFont(&font, B_FONT_SIZE);
	font_height metrics;
	GetFontHeight(&metrics);
	// The label sits on the field's baseline, which FLTK puts in the middle of
	// the box's inside (two pixels of frame on each side).
	float line = std::ceil(metrics.ascent + metrics.descent + metrics.leading);
	float baseline = 2 + std::floor((kHeight - 4 - line) / 2) + line - std::ceil(metrics.descent);
	rgb_color high = HighColor();
	SetHighColor(IsEnabled() ? make_color(0, 0, 0) : make_color(128, 128, 128));
	DrawString(ink.String(), BPoint(std::max(0.0f, x), baseline));
	SetFont(&normal, B_FONT_SIZE);
	SetHighColor(high);
}


void
BTextControl::GetPreferredSize(float* width, float* height)
{
	if (width != nullptr)
		*width = Bounds().Width();
	if (height != nullptr)
		*height = kHeight - 1;
}

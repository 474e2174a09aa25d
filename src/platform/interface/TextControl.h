#ifndef CHIRPA_INTERFACE_TEXTCONTROL_H
#define CHIRPA_INTERFACE_TEXTCONTROL_H

#include <Control.h>

class BTextView;

// A label and a one-line text field starting at the divider. The control
// sets its own height (kHeight, one line of be_plain_font in a sunken box)
// and keeps its width. Enter in the field invokes the control's message, if
// it has one, then the window's default button if that is enabled.
class BTextControl : public BControl {
public:
	static constexpr int32 kHeight = 22;
	// Pixels kept between the label's last mark and the field.
	static constexpr float kLabelGap = 4;

	BTextControl(BRect frame, const char* name, const char* label, const char* initialText,
	        BMessage* message, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	        uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	virtual ~BTextControl();

	// Enter invokes the control's message with the field's text added as
	// "text" (string) and empties the field in the same step, so keys typed
	// after Enter never join the text taken (an extension of this layer).
	void SetEnterTakesText(bool takes);

	virtual void SetText(const char* text);
	const char* Text() const;
	BTextView* TextView() const;

	// Posted (a copy, to the control's target) whenever the text changes by typing.
	virtual void SetModificationMessage(BMessage* message);
	BMessage* ModificationMessage() const;

	virtual void SetDivider(float position);
	float Divider() const;
	virtual void SetAlignment(alignment label, alignment text);
	void GetAlignment(alignment* label, alignment* text) const;

	virtual void SetLabel(const char* label) override;
	virtual void SetEnabled(bool enabled) override;
	virtual void MakeFocus(bool focus = true) override;
	virtual void Draw(BRect updateRect) override;
	virtual void GetPreferredSize(float* width, float* height) override;

	struct Private;

private:
	friend struct Private;
	std::unique_ptr<Private> internal;
};

#endif // CHIRPA_INTERFACE_TEXTCONTROL_H

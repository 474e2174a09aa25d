#ifndef CHIRPA_INTERFACE_RADIOBUTTON_H
#define CHIRPA_INTERFACE_RADIOBUTTON_H

#include <Control.h>

// A round button with a label. Radio buttons with the same parent view
// exclude each other: turning one on, by a click or SetValue, turns the
// others off. A click posts the message, if there is one.
class BRadioButton : public BControl {
public:
	BRadioButton(BRect frame, const char* name, const char* label, BMessage* message,
	        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	        uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	virtual ~BRadioButton();

	virtual void SetValue(int32 value) override;

	struct Private;

protected:
	virtual void StateChanged() override;

private:
	friend struct Private;
	void TurnOffSiblings();

	std::unique_ptr<Private> internal;
};

#endif // CHIRPA_INTERFACE_RADIOBUTTON_H

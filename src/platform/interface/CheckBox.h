#ifndef CHIRPA_INTERFACE_CHECKBOX_H
#define CHIRPA_INTERFACE_CHECKBOX_H

#include <Control.h>

// A box with a label on its right; a click toggles the value (B_CONTROL_ON or
// B_CONTROL_OFF) and posts the message, if there is one.
class BCheckBox : public BControl {
public:
	BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
	        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	        uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	virtual ~BCheckBox();

	struct Private;

protected:
	virtual void StateChanged() override;

private:
	friend struct Private;
	std::unique_ptr<Private> internal;
};

#endif // CHIRPA_INTERFACE_CHECKBOX_H

#ifndef CHIRPA_INTERFACE_BUTTON_H
#define CHIRPA_INTERFACE_BUTTON_H

#include <Control.h>

// A push button: a click posts its message. The window's default button is
// drawn with a dark rim, and Enter in a text control of the window invokes it.
class BButton : public BControl {
public:
	BButton(BRect frame, const char* name, const char* label, BMessage* message,
	        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	        uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	virtual ~BButton();

	// Makes this the window's default button (now, or once it is attached).
	virtual void MakeDefault(bool flag);
	bool IsDefault() const;

	virtual void AttachedToWindow() override;
	virtual void DetachedFromWindow() override;
	virtual void MakeFocus(bool focus = true) override;

	struct Private;

protected:
	virtual void StateChanged() override;

private:
	std::unique_ptr<Private> internal;
};

#endif // CHIRPA_INTERFACE_BUTTON_H

#ifndef CHIRPA_INTERFACE_CONTROL_H
#define CHIRPA_INTERFACE_CONTROL_H

#include <Invoker.h>
#include <String.h>
#include <View.h>

class BMessage;

enum {
	B_CONTROL_OFF = 0,
	B_CONTROL_ON = 1,
};

// A view with a label, a value and a message. Invoke posts a copy of the
// message (with "when", "source" and "be:value") to the target set with
// SetTarget, or to the control's window when none was set.
class BControl : public BView, public BInvoker {
public:
	BControl(BRect frame, const char* name, const char* label, BMessage* message,
	        uint32 resizingMode, uint32 flags);
	virtual ~BControl();

	virtual void SetLabel(const char* label);
	const char* Label() const;
	virtual void SetValue(int32 value);
	int32 Value() const;
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const;

	virtual status_t Invoke(BMessage* message = NULL) override;

protected:
	// Subclasses show the new label, value or enabled state in their widget.
	virtual void StateChanged();
	// Sets the value without telling the widget (it already shows it).
	void SetValueNoUpdate(int32 value);

private:
	BString label;
	int32 value;
	bool enabled;
};

#endif // CHIRPA_INTERFACE_CONTROL_H

#ifndef CHIRPA_INTERFACE_TOGGLEWIDGET_H
#define CHIRPA_INTERFACE_TOGGLEWIDGET_H

// Layer-private: the FLTK widget of check boxes and radio buttons.

#include <string>

#include <FL/Fl_Button.H>

class BControl;

namespace BPrivate {

// A mark (square box or round button) at the left, vertically centred, and
// the label after it; the whole frame takes the click.
class ToggleWidget : public Fl_Button {
public:
	enum Kind { kCheck, kRadio };

	ToggleWidget(BControl* owner, Kind kind);

	// Makes the widget of owner, in its view's group, calling clicked(widget,
	// owner) on the main thread after each click.
	static ToggleWidget* Attach(BControl* owner, Kind kind, Fl_Callback* clicked);
	// Shows the control's value and enabled state.
	void Show();

	void draw() override;
	int handle(int event) override;

	// The mark is this many pixels square.
	static constexpr int kMarkSize = 12;

private:
	BControl* owner; // not owned; the control's view owns this widget
	Kind kind;
};

} // namespace BPrivate

#endif // CHIRPA_INTERFACE_TOGGLEWIDGET_H

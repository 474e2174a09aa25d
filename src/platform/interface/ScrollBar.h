#ifndef CHIRPA_INTERFACE_SCROLLBAR_H
#define CHIRPA_INTERFACE_SCROLLBAR_H

#include <View.h>

#define B_V_SCROLL_BAR_WIDTH 14.0f
#define B_H_SCROLL_BAR_HEIGHT 14.0f

// A scroll bar that scrolls its target: lists and text views by their content,
// other views by moving their coordinate system (BView::ScrollTo).
class BScrollBar : public BView {
public:
	BScrollBar(BRect frame, const char* name, BView* target, float min, float max,
	        orientation direction);
	virtual ~BScrollBar();

	void SetValue(float value);
	float Value() const;
	void SetRange(float min, float max);
	void GetRange(float* min, float* max) const;
	// The visible part of the content, 0 to 1.
	void SetProportion(float proportion);
	float Proportion() const;
	void SetSteps(float smallStep, float largeStep);
	void GetSteps(float* smallStep, float* largeStep) const;
	void SetTarget(BView* target);
	BView* Target() const;
	orientation Orientation() const;

	// Called when the value changes; scrolls the target.
	virtual void ValueChanged(float newValue);

	struct Private;

private:
	friend struct Private;
	std::unique_ptr<Private> internal;
};

#endif // CHIRPA_INTERFACE_SCROLLBAR_H

/*
 * Frames a target view and lays scroll bars along its right and bottom sides. The constructor
 * sizes itself from the target's frame, moves the target inside the border, adds the bars and then
 * registers Private as the target's scroll listener. From then on the target reports changes
 * through ScrollStateChanged, which updates the vertical bar, while the bar scrolls the target
 * directly. RemoveChild and the destructor undo the registration, because the target holds a
 * pointer to Private.
 */
#include <algorithm>

#include <ListView.h>
#include <ScrollView.h>

#include "GuiLock.h"


struct BScrollView::Private : public BPrivate::ScrollListener {
	BScrollView* view = nullptr;
	BView* target = nullptr; // a child view while it is there
	BPrivate::ScrollTarget* scrollTarget = nullptr; // the same, when it scrolls its content
	BScrollBar* vertical = nullptr; // a child view
	BScrollBar* horizontal = nullptr; // a child view
	border_style border = B_FANCY_BORDER;

	void ScrollStateChanged() override
	{
		if (scrollTarget == nullptr || vertical == nullptr)
			return;
		float content = scrollTarget->ContentHeight();
		float visible = scrollTarget->VisibleHeight();
		// Content of 500 with 200 visible gives a range of 300 and a proportion of 0.4. The large
		// step is the visible height less one line, so a line of context remains.
		float range = std::max(0.0f, content - visible);
		vertical->SetRange(0, range);
		vertical->SetProportion(content > 0 ? std::min(1.0f, visible / content) : 1.0f);
		vertical->SetSteps(
		        scrollTarget->LineStep(), std::max(1.0f, visible - scrollTarget->LineStep()));
		// The bar follows the target; it must not scroll it back.
		BPrivate::ScrollTarget* keep = scrollTarget;
		// While this is null, a nested ScrollStateChanged returns at its first test.
		scrollTarget = nullptr;
		vertical->SetTarget(nullptr);
		vertical->SetValue(std::min(range, keep->ContentOffset()));
		vertical->SetTarget(target);
		scrollTarget = keep;
	}


	// Cuts the bars off from the target; they keep their values but scroll nothing.
	void ScrollTargetGone() override
	{
		scrollTarget = nullptr;
		if (vertical != nullptr)
			vertical->SetTarget(nullptr);
		if (horizontal != nullptr)
			horizontal->SetTarget(nullptr);
	}


	static float BorderWidth(border_style border)
	{
		switch (border) {
		case B_PLAIN_BORDER:
			return 1;
		case B_FANCY_BORDER:
			return 2;
		default:
			return 0;
		}
	}
};


// Runs before the base view exists, so it works from the arguments alone. A target from 0 to 99
// across with a fancy border and a vertical bar gives -2 to 101, then 115 on the right.
static BRect
FrameAround(BView* target, bool horizontal, bool vertical, border_style border)
{
	BRect frame = target != nullptr ? target->Frame() : BRect(0, 0, 0, 0);
	float inset = BScrollView::Private::BorderWidth(border);
	frame.InsetBy(-inset, -inset);
	if (vertical)
		frame.right += B_V_SCROLL_BAR_WIDTH;
	if (horizontal)
		frame.bottom += B_H_SCROLL_BAR_HEIGHT;
	return frame;
}


BScrollView::BScrollView(const char* name, BView* target, uint32 resizingMode, uint32 flags,
        bool horizontal, bool vertical, border_style border)
    : BView(FrameAround(target, horizontal, vertical, border), name, resizingMode, flags)
    , internal(std::make_unique<Private>())
{
	BPrivate::GuiLock lock;
	internal->view = this;
	internal->border = border;
	float inset = Private::BorderWidth(border);
	BRect bounds = Bounds();
	if (target != nullptr) {
		internal->target = target;
		internal->scrollTarget = dynamic_cast<BPrivate::ScrollTarget*>(target);
		// The target's old frame has already set the size and place of this view, so it can now
		// move to the inner corner.
		target->MoveTo(inset, inset);
		target->SetResizingMode(B_FOLLOW_ALL);
		AddChild(target);
	}
	if (vertical) {
		// The + 1 makes the bar 14 pixels wide with both edges counted. With bounds ending at 117
		// and a border of 2 it runs from 102 to 115, just right of a target ending at 101.
		BRect barFrame(bounds.right - inset - B_V_SCROLL_BAR_WIDTH + 1, inset, bounds.right - inset,
		        bounds.bottom - inset - (horizontal ? B_H_SCROLL_BAR_HEIGHT : 0));
		internal->vertical = new BScrollBar(barFrame, "_VSB_", target, 0, 0, B_VERTICAL);
		AddChild(internal->vertical);
	}
	if (horizontal) {
		BRect barFrame(inset, bounds.bottom - inset - B_H_SCROLL_BAR_HEIGHT + 1,
		        bounds.right - inset - (vertical ? B_V_SCROLL_BAR_WIDTH : 0),
		        bounds.bottom - inset);
		internal->horizontal = new BScrollBar(barFrame, "_HSB_", target, 0, 0, B_HORIZONTAL);
		AddChild(internal->horizontal);
	}
	// Comes after the bars are made, so the first update finds the vertical one.
	if (internal->scrollTarget != nullptr) {
		internal->scrollTarget->SetScrollListener(internal.get());
		internal->ScrollStateChanged();
	}
}


BScrollView::~BScrollView()
{
	BPrivate::GuiLock lock;
	// Private is destroyed before the BView base, so the target must drop its pointer first.
	if (internal->scrollTarget != nullptr)
		internal->scrollTarget->SetScrollListener(nullptr);
}


BView*
BScrollView::Target() const
{
	return internal->target;
}


BScrollBar*
BScrollView::ScrollBar(orientation direction) const
{
	return direction == B_VERTICAL ? internal->vertical : internal->horizontal;
}


void
BScrollView::SetBorder(border_style border)
{
	BPrivate::GuiLock lock;
	internal->border = border;
	Invalidate();
}


border_style
BScrollView::Border() const
{
	return internal->border;
}


void
BScrollView::Draw(BRect updateRect)
{
	BRect bounds = Bounds();
	rgb_color high = HighColor();
	switch (internal->border) {
	case B_PLAIN_BORDER:
		SetHighColor(make_color(120, 120, 120));
		StrokeRect(bounds);
		break;
	case B_FANCY_BORDER:
		SetHighColor(make_color(150, 150, 150));
		StrokeRect(bounds);
		SetHighColor(make_color(80, 80, 80));
		StrokeRect(bounds.InsetByCopy(1, 1));
		break;
	default:
		break;
	}
	SetHighColor(high);
}


bool
BScrollView::RemoveChild(BView* child)
{
	BPrivate::GuiLock lock;
	if (child != nullptr && child == internal->target) {
		// Must precede ScrollTargetGone, which clears the pointer used here.
		if (internal->scrollTarget != nullptr)
			internal->scrollTarget->SetScrollListener(nullptr);
		internal->ScrollTargetGone();
		internal->target = nullptr;
	}
	if (child == internal->vertical)
		internal->vertical = nullptr;
	if (child == internal->horizontal)
		internal->horizontal = nullptr;
	return BView::RemoveChild(child);
}

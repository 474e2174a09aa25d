#ifndef CHIRPA_INTERFACE_SCROLLVIEW_H
#define CHIRPA_INTERFACE_SCROLLVIEW_H

#include <ScrollBar.h>
#include <View.h>

// A frame around a target view with scroll bars beside it. The scroll view
// takes the target's frame grown by the border (1 pixel plain, 2 fancy, 0
// none) and by B_V_SCROLL_BAR_WIDTH on the right for a vertical bar; the
// target moves inside it and follows all its sides. The bar keeps in step
// with a list or text view as rows and lines come and go.
class BScrollView : public BView {
public:
	BScrollView(const char* name, BView* target, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	        uint32 flags = 0, bool horizontal = false, bool vertical = false,
	        border_style border = B_FANCY_BORDER);
	virtual ~BScrollView();

	BView* Target() const;
	BScrollBar* ScrollBar(orientation direction) const;
	void SetBorder(border_style border);
	border_style Border() const;

	virtual void Draw(BRect updateRect) override;
	virtual bool RemoveChild(BView* child) override;

	struct Private;

private:
	friend struct Private;
	std::unique_ptr<Private> internal;
};

#endif // CHIRPA_INTERFACE_SCROLLVIEW_H

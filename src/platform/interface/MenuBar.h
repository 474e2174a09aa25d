#ifndef CHIRPA_INTERFACE_MENUBAR_H
#define CHIRPA_INTERFACE_MENUBAR_H

#include <Menu.h>

// The row of menus at the top of a window. With resizeToFit it takes the
// height of one line of be_plain_font plus its padding (kHeight pixels) and,
// once attached, the width of its parent.
class BMenuBar : public BMenu, public BPrivate::MenuHost {
public:
	static constexpr int32 kHeight = 20;

	BMenuBar(BRect frame, const char* name,
	        uint32 resizingMode = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
	        menu_layout layout = B_ITEMS_IN_ROW, bool resizeToFit = true);
	virtual ~BMenuBar();

	virtual void AttachedToWindow() override;

	// MenuHost
	virtual void MenuChanged() override;
	virtual int32 DefaultTargetToken() const override;

	struct Private;

private:
	friend struct Private;
	std::unique_ptr<Private> internal;
};

#endif // CHIRPA_INTERFACE_MENUBAR_H

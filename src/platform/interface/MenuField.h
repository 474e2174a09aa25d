#ifndef CHIRPA_INTERFACE_MENUFIELD_H
#define CHIRPA_INTERFACE_MENUFIELD_H

#include <Menu.h>
#include <View.h>

class BMenuItem;

// A label and, from the divider on, a button that pops up a menu and shows
// the menu's label (the marked item's, for a menu labelled by its mark). The
// button is kButtonHeight pixels high at the top of the frame.
class BMenuField : public BView, public BPrivate::MenuHost {
public:
	static constexpr int32 kButtonHeight = 22;

	// Takes ownership of menu.
	BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
	        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	        uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	virtual ~BMenuField();

	BMenu* Menu() const;
	// The entry that shows the menu (its label is the shown label).
	BMenuItem* MenuItem() const;

	virtual void SetLabel(const char* label);
	const char* Label() const;
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const;
	virtual void SetAlignment(alignment label);
	alignment Alignment() const;
	virtual void SetDivider(float position);
	float Divider() const;

	virtual void Draw(BRect updateRect) override;
	virtual void MakeFocus(bool focus = true) override;

	// MenuHost
	virtual void MenuChanged() override;
	virtual int32 DefaultTargetToken() const override;

	struct Private;

private:
	friend struct Private;
	std::unique_ptr<Private> internal;
};

#endif // CHIRPA_INTERFACE_MENUFIELD_H

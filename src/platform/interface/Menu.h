#ifndef CHIRPA_INTERFACE_MENU_H
#define CHIRPA_INTERFACE_MENU_H

#include <vector>

#include <Messenger.h>
#include <View.h>

class BHandler;
class BLooper;
class BMenuItem;

enum menu_layout {
	B_ITEMS_IN_ROW = 0,
	B_ITEMS_IN_COLUMN,
	B_ITEMS_IN_MATRIX,
};

namespace BPrivate {

// What shows a menu on screen (a menu bar, a menu field): told whenever the
// menu or one of its submenus changes, so it redraws from the current items.
class MenuHost {
public:
	virtual ~MenuHost();
	virtual void MenuChanged() = 0;
	// Where items without a target of their own post: the token of the
	// host's window, or -1.
	virtual int32 DefaultTargetToken() const = 0;
};

} // namespace BPrivate

// A list of items and submenus. It is drawn by the menu bar or menu field that
// holds it, which rebuilds its picture from the items whenever they change.
class BMenu : public BView {
public:
	BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
	virtual ~BMenu();

	// The menu takes ownership of added items and submenus.
	bool AddItem(BMenuItem* item);
	bool AddItem(BMenuItem* item, int32 index);
	bool AddItem(BMenu* submenu);
	bool AddItem(BMenu* submenu, int32 index);
	bool AddSeparatorItem();
	// Removing hands the item back to the caller.
	bool RemoveItem(BMenuItem* item);
	BMenuItem* RemoveItem(int32 index);

	BMenuItem* ItemAt(int32 index) const;
	BMenu* SubmenuAt(int32 index) const;
	int32 CountItems() const;
	int32 IndexOf(const BMenuItem* item) const;
	int32 IndexOf(const BMenu* submenu) const;
	// Searches this menu and its submenus.
	BMenuItem* FindItem(const char* label) const;
	BMenuItem* FindItem(uint32 command) const;
	BMenuItem* FindMarked() const;

	virtual void SetRadioMode(bool on);
	bool IsRadioMode() const;
	// The item showing this menu takes the label of the marked item.
	virtual void SetLabelFromMarked(bool on);
	bool IsLabelFromMarked() const;

	virtual status_t SetTargetForItems(BHandler* target);
	virtual status_t SetTargetForItems(BMessenger messenger);
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const;

	BMenuItem* Superitem() const;
	BMenu* Supermenu() const;
	menu_layout Layout() const;

	// The label the item showing this menu displays: the marked item's label
	// when label-from-marked is on and an item is marked, else the menu's name.
	BString ShownLabel() const;

	// Internal: the host that draws this menu tree (set on its top menu).
	void SetHost(BPrivate::MenuHost* host);
	BPrivate::MenuHost* Host() const;
	void Changed();

private:
	friend class BMenuItem;

	void UnmarkOthers(const BMenuItem* marked);

	std::vector<BMenuItem*> items; // owned
	BMenuItem* superitem; // not owned; the item that shows this menu
	BPrivate::MenuHost* host; // not owned; set on the top menu while shown
	menu_layout layout;
	bool radioMode;
	bool labelFromMarked;
	bool enabled;
};

#endif // CHIRPA_INTERFACE_MENU_H

#ifndef CHIRPA_INTERFACE_MENUITEM_H
#define CHIRPA_INTERFACE_MENUITEM_H

#include <Invoker.h>
#include <String.h>
#include <SupportDefs.h>

class BMenu;
class BMessage;

// An entry of a BMenu: a label with a message, or a submenu. Choosing it
// marks it when its menu is in radio mode, then posts a copy of its message
// (with the int32 "index" of the item) to its target, by default the window
// of the menu bar or menu field that shows it.
class BMenuItem : public BInvoker {
public:
	BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
	// Takes ownership of submenu; the item's label is the submenu's name.
	BMenuItem(BMenu* submenu, BMessage* message = NULL);
	virtual ~BMenuItem();

	virtual void SetLabel(const char* label);
	const char* Label() const;

	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const;
	// In a radio-mode menu, marking an item unmarks its siblings.
	virtual void SetMarked(bool marked);
	bool IsMarked() const;
	virtual void SetShortcut(char shortcut, uint32 modifiers);
	char Shortcut(uint32* modifiers = NULL) const;

	BMenu* Submenu() const;
	// The menu that holds this item, or NULL.
	BMenu* Menu() const;

	virtual status_t Invoke(BMessage* message = NULL) override;

	bool IsSeparator() const;

protected:
	explicit BMenuItem(bool separator);

private:
	friend class BMenu;

	void Changed();

	BString label;
	BMenu* submenu; // owned
	BMenu* menu; // not owned; the menu that holds this item
	char shortcut;
	uint32 modifiers;
	bool enabled;
	bool marked;
	bool separator;
};

class BSeparatorItem : public BMenuItem {
public:
	BSeparatorItem();
	virtual ~BSeparatorItem();
};

#endif // CHIRPA_INTERFACE_MENUITEM_H

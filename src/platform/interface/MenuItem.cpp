/*
 * Holds the state of one menu entry and sends its message when it is invoked. Each setter stores
 * its value and then calls Changed, which passes the news to the menu holding the item, if there
 * is one. Invoke works the other way, climbing from that menu to the topmost one to learn which
 * window gets the message by default.
 */
#include <Looper.h>
#include <Menu.h>
#include <MenuItem.h>
#include <Message.h>
#include <OS.h>


BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers)
    : BInvoker(message, nullptr)
    , label(label)
    , submenu(nullptr)
    , menu(nullptr)
    , shortcut(shortcut)
    , modifiers(modifiers)
    , enabled(true)
    , marked(false)
    , separator(false)
{
}


BMenuItem::BMenuItem(BMenu* submenu, BMessage* message)
    : BInvoker(message, nullptr)
    , label(submenu != nullptr ? submenu->Name() : "")
    , submenu(submenu)
    , menu(nullptr)
    , shortcut(0)
    , modifiers(0)
    , enabled(true)
    , marked(false)
    , separator(false)
{
	if (submenu != nullptr)
		submenu->superitem = this;
}


// A separator starts out disabled, so Invoke refuses it with B_BAD_VALUE.
BMenuItem::BMenuItem(bool separator)
    : submenu(nullptr)
    , menu(nullptr)
    , shortcut(0)
    , modifiers(0)
    , enabled(false)
    , marked(false)
    , separator(separator)
{
}


BMenuItem::~BMenuItem()
{
	// Leaves the menu first, so that the menu does not keep a pointer to a deleted item.
	if (menu != nullptr)
		menu->RemoveItem(this);
	delete submenu;
}


void
BMenuItem::SetLabel(const char* newLabel)
{
	label = newLabel;
	Changed();
}


const char*
BMenuItem::Label() const
{
	return label.String();
}


void
BMenuItem::SetEnabled(bool on)
{
	enabled = on;
	Changed();
}


bool
BMenuItem::IsEnabled() const
{
	// A disabled menu overrides the item's own flag without changing it.
	if (menu != nullptr && !menu->IsEnabled())
		return false;
	return enabled;
}


void
BMenuItem::SetMarked(bool on)
{
	marked = on;
	// Only marking affects the siblings; unmarking the marked item can leave a radio menu with no
	// mark.
	if (on && menu != nullptr && menu->IsRadioMode())
		menu->UnmarkOthers(this);
	Changed();
}


bool
BMenuItem::IsMarked() const
{
	return marked;
}


void
BMenuItem::SetShortcut(char key, uint32 keyModifiers)
{
	shortcut = key;
	modifiers = keyModifiers;
	Changed();
}


char
BMenuItem::Shortcut(uint32* keyModifiers) const
{
	if (keyModifiers != nullptr)
		*keyModifiers = modifiers;
	return shortcut;
}


BMenu*
BMenuItem::Submenu() const
{
	return submenu;
}


BMenu*
BMenuItem::Menu() const
{
	return menu;
}


status_t
BMenuItem::Invoke(BMessage* which)
{
	BMessage copy;
	if (!IsEnabled() || !PrepareInvocation(which, this, copy))
		return B_BAD_VALUE;
	if (menu != nullptr)
		copy.AddInt32("index", menu->IndexOf(this));
	// Without a target of its own the item talks to the window showing it.
	const BMenu* top = menu;
	while (top != nullptr && top->Supermenu() != nullptr)
		top = top->Supermenu();
	// Only the topmost menu is asked for a host; without one the token is -1.
	int32 token = top != nullptr && top->Host() != nullptr ? top->Host()->DefaultTargetToken() : -1;
	return Deliver(copy, token);
}


bool
BMenuItem::IsSeparator() const
{
	return separator;
}


void
BMenuItem::Changed()
{
	if (menu != nullptr)
		menu->Changed();
}


BSeparatorItem::BSeparatorItem()
    : BMenuItem(true)
{
}


BSeparatorItem::~BSeparatorItem() = default;

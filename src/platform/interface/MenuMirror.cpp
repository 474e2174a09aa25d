/*
 * Flattens a BMenu tree into the array FLTK menus read, and leads a picked entry back to its
 * BMenuItem. Build starts afresh and lets Append recurse through the submenus; each entry carries
 * its item as user data, which Resolve checks against the live tree before Choose acts on it.
 */
#include <cctype>

#include <FL/Enumerations.H>

#include <InterfaceDefs.h>
#include <Menu.h>
#include <MenuItem.h>

#include "ControlLook.h"
#include "MenuMirror.h"

namespace {

// Compares pointers without following wanted, so it may be asked about an item that has been
// deleted.
bool
InTree(const BMenu* menu, const BMenuItem* wanted)
{
	for (int32 i = 0; i < menu->CountItems(); i++) {
		BMenuItem* item = menu->ItemAt(i);
		if (item == wanted)
			return true;
		if (item->Submenu() != nullptr && InTree(item->Submenu(), wanted))
			return true;
	}
	return false;
}


int
ShortcutOf(const BMenuItem* item)
{
	uint32 modifiers = 0;
	char key = item->Shortcut(&modifiers);
	if (key == 0)
		return 0;
	int shortcut = std::tolower(static_cast<unsigned char>(key));
	// Shortcuts always go with the command key, which is Control here.
	if ((modifiers & (B_COMMAND_KEY | B_CONTROL_KEY)) != 0 || modifiers == 0)
		shortcut |= FL_CTRL;
	if ((modifiers & B_SHIFT_KEY) != 0)
		shortcut |= FL_SHIFT;
	if ((modifiers & B_OPTION_KEY) != 0)
		shortcut |= FL_ALT;
	return shortcut;
}

} // namespace


void
BPrivate::MenuMirror::Build(const BMenu* menu)
{
	items.clear();
	labels.clear();
	marked = -1;
	Append(menu);
	items.push_back(Fl_Menu_Item {});
	dirty = false;
}


const Fl_Menu_Item*
BPrivate::MenuMirror::Items() const
{
	return items.data();
}


int
BPrivate::MenuMirror::IndexOfMarked() const
{
	return marked;
}


BMenuItem*
BPrivate::MenuMirror::Resolve(const Fl_Menu_Item* picked, const BMenu* root)
{
	if (picked == nullptr || root == nullptr)
		return nullptr;
	BMenuItem* item = static_cast<BMenuItem*>(picked->user_data());
	// Only a pointer still found in the tree is followed: the item may have
	// been removed while its menu was open.
	return item != nullptr && InTree(root, item) ? item : nullptr;
}


void
BPrivate::MenuMirror::Choose(BMenuItem* item)
{
	if (item == nullptr || !item->IsEnabled() || item->Submenu() != nullptr)
		return;
	if (item->Menu() != nullptr && item->Menu()->IsRadioMode())
		item->SetMarked(true);
	item->Invoke();
}


void
BPrivate::MenuMirror::Append(const BMenu* menu)
{
	bool radio = menu->IsRadioMode();
	for (int32 i = 0; i < menu->CountItems(); i++) {
		BMenuItem* item = menu->ItemAt(i);
		if (item->IsSeparator()) {
			// FLTK draws a divider as a flag on the entry before it, so a separator gets no entry
			// and array positions differ from menu indexes.
			if (!items.empty() && items.back().text != nullptr)
				items.back().flags |= FL_MENU_DIVIDER;
			continue;
		}
		Fl_Menu_Item entry {};
		BMenu* submenu = item->Submenu();
		// Entries point into these strings. A deque leaves its elements in place when it grows at
		// the end; a vector would move them and break earlier text pointers.
		labels.push_back(
		        EscapeLabel(submenu != nullptr ? submenu->ShownLabel().String() : item->Label()));
		entry.text = labels.back().c_str();
		entry.user_data_ = item;
		entry.shortcut_ = ShortcutOf(item);
		entry.labelfont_ = kControlFont;
		entry.labelsize_ = kControlFontSize;
		entry.labelcolor_ = FL_BLACK;
		if (!item->IsEnabled())
			entry.flags |= FL_MENU_INACTIVE;
		if (submenu != nullptr) {
			entry.flags |= FL_SUBMENU;
			items.push_back(entry);
			Append(submenu);
			// An empty entry closes each level: Open, Recent (a, b), Quit becomes Open, Recent, a,
			// b, end, Quit, end, with Quit at position 5.
			items.push_back(Fl_Menu_Item {});
			continue;
		}
		if (radio)
			entry.flags |= FL_MENU_RADIO;
		else if (item->IsMarked())
			entry.flags |= FL_MENU_TOGGLE;
		if (item->IsMarked()) {
			entry.flags |= FL_MENU_VALUE;
			if (marked < 0 && menu->Supermenu() == nullptr)
				marked = static_cast<int>(items.size());
		}
		items.push_back(entry);
	}
}

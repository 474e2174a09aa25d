#ifndef CHIRPA_INTERFACE_MENUMIRROR_H
#define CHIRPA_INTERFACE_MENUMIRROR_H

// Layer-private: the FLTK picture of a BMenu tree, shared by the menu bar and
// the menu field.

#include <deque>
#include <string>
#include <vector>

#include <FL/Fl_Menu_Item.H>

class BMenu;
class BMenuItem;

namespace BPrivate {

// An Fl_Menu_Item array rebuilt from the Be objects whenever they changed.
// It is never rebuilt while one of its menus is open (the open menu reads
// the array); the owner rebuilds before the next popup or draw instead.
// Main thread, GUI lock held.
class MenuMirror {
public:
	// The items of menu, with each submenu's items nested under its entry.
	void Build(const BMenu* menu);
	const Fl_Menu_Item* Items() const;
	int IndexOfMarked() const;

	// The item a picked entry stands for, if it is still in root's tree.
	static BMenuItem* Resolve(const Fl_Menu_Item* picked, const BMenu* root);
	// What choosing an item does: mark it in a radio menu, post its message.
	static void Choose(BMenuItem* item);

	bool dirty = true;
	bool open = false;

private:
	void Append(const BMenu* menu);

	std::vector<Fl_Menu_Item> items;
	std::deque<std::string> labels;
	int marked = -1;
};

} // namespace BPrivate

#endif // CHIRPA_INTERFACE_MENUMIRROR_H

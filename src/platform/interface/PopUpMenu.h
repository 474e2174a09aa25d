#ifndef CHIRPA_INTERFACE_POPUPMENU_H
#define CHIRPA_INTERFACE_POPUPMENU_H

#include <Menu.h>

// A menu shown by a BMenuField; by default in radio mode and labelling its
// field with the marked item.
class BPopUpMenu : public BMenu {
public:
	BPopUpMenu(const char* name, bool radioMode = true, bool labelFromMarked = true,
	        menu_layout layout = B_ITEMS_IN_COLUMN);
	virtual ~BPopUpMenu();
};

#endif // CHIRPA_INTERFACE_POPUPMENU_H

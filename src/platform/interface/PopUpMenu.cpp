/*
 * Sets up a BMenu's marking modes at construction.
 */
#include <PopUpMenu.h>


BPopUpMenu::BPopUpMenu(const char* name, bool radioMode, bool labelFromMarked, menu_layout layout)
    : BMenu(name, layout)
{
	// Runs BMenu's version even if a subclass overrides it.
	SetRadioMode(radioMode);
	if (labelFromMarked)
		SetLabelFromMarked(true);
}


BPopUpMenu::~BPopUpMenu() = default;

/*
 * Keeps an ordered list of owned items, some of which open a further menu, so menus form a tree
 * linked downward through items and upward through superitem. Changes to the items or settings end
 * in Changed, which climbs to the top menu and tells the host there to refresh its picture.
 * Searches run down the tree, while the enabled state is worked out by looking up it.
 */
#include <algorithm>
#include <cstring>

#include <Menu.h>
#include <MenuItem.h>
#include <Message.h>


BPrivate::MenuHost::~MenuHost() = default;


BMenu::BMenu(const char* name, menu_layout layout)
    : BView(BRect(0, 0, 0, 0), name, 0, B_WILL_DRAW)
    , superitem(nullptr)
    , host(nullptr)
    , layout(layout)
    , radioMode(false)
    , labelFromMarked(false)
    , enabled(true)
{
}


BMenu::~BMenu()
{
	// Items unhook themselves from the menu as they go.
	std::vector<BMenuItem*> owned;
	// With the vector emptied and each item's menu cleared before its deletion, a dying item has
	// no way back into the list being walked.
	owned.swap(items);
	for (BMenuItem* item : owned) {
		item->menu = nullptr;
		delete item;
	}
	// The item that showed this menu may outlive it and must not keep a dangling pointer.
	if (superitem != nullptr && superitem->submenu == this)
		superitem->submenu = nullptr;
}


bool
BMenu::AddItem(BMenuItem* item)
{
	return AddItem(item, CountItems());
}


bool
BMenu::AddItem(BMenuItem* item, int32 index)
{
	// An item that already has a menu is refused, so it never has two owners.
	if (item == nullptr || item->menu != nullptr || index < 0 || index > CountItems())
		return false;
	items.insert(items.begin() + index, item);
	item->menu = this;
	// In radio mode a newly added marked item wins over the one marked before.
	if (item->IsMarked() && radioMode)
		UnmarkOthers(item);
	Changed();
	return true;
}


bool
BMenu::AddItem(BMenu* submenu)
{
	return AddItem(submenu, CountItems());
}


bool
BMenu::AddItem(BMenu* submenu, int32 index)
{
	if (submenu == nullptr || submenu->superitem != nullptr)
		return false;
	BMenuItem* item = new BMenuItem(submenu);
	if (!AddItem(item, index)) {
		// Both links are cut before the wrapper item is deleted, so a failed add, such as index 5
		// in a menu of two items, leaves the submenu with the caller.
		item->submenu = nullptr;
		submenu->superitem = nullptr;
		delete item;
		return false;
	}
	return true;
}


bool
BMenu::AddSeparatorItem()
{
	return AddItem(new BSeparatorItem());
}


bool
BMenu::RemoveItem(BMenuItem* item)
{
	auto found = std::find(items.begin(), items.end(), item);
	if (found == items.end())
		return false;
	items.erase(found);
	item->menu = nullptr;
	Changed();
	return true;
}


BMenuItem*
BMenu::RemoveItem(int32 index)
{
	BMenuItem* item = ItemAt(index);
	if (item != nullptr)
		RemoveItem(item);
	return item;
}


BMenuItem*
BMenu::ItemAt(int32 index) const
{
	if (index < 0 || index >= CountItems())
		return nullptr;
	return items[index];
}


BMenu*
BMenu::SubmenuAt(int32 index) const
{
	BMenuItem* item = ItemAt(index);
	return item != nullptr ? item->Submenu() : nullptr;
}


int32
BMenu::CountItems() const
{
	return static_cast<int32>(items.size());
}


int32
BMenu::IndexOf(const BMenuItem* item) const
{
	auto found = std::find(items.begin(), items.end(), item);
	return found == items.end() ? -1 : static_cast<int32>(found - items.begin());
}


int32
BMenu::IndexOf(const BMenu* submenu) const
{
	for (size_t i = 0; i < items.size(); i++) {
		if (items[i]->Submenu() == submenu)
			return static_cast<int32>(i);
	}
	return -1;
}


BMenuItem*
BMenu::FindItem(const char* label) const
{
	if (label == nullptr)
		return nullptr;
	for (BMenuItem* item : items) {
		// The match is exact and case sensitive. Each item is tested before its submenu is
		// searched, so the first match in depth-first order is returned.
		if (!item->IsSeparator() && strcmp(item->Label(), label) == 0)
			return item;
		if (item->Submenu() != nullptr) {
			if (BMenuItem* found = item->Submenu()->FindItem(label))
				return found;
		}
	}
	return nullptr;
}


BMenuItem*
BMenu::FindItem(uint32 command) const
{
	for (BMenuItem* item : items) {
		// Items without a message are passed over, so they cannot match any command, 0 included.
		if (item->Message() != nullptr && item->Command() == command)
			return item;
		if (item->Submenu() != nullptr) {
			if (BMenuItem* found = item->Submenu()->FindItem(command))
				return found;
		}
	}
	return nullptr;
}


BMenuItem*
BMenu::FindMarked() const
{
	for (BMenuItem* item : items) {
		if (item->IsMarked())
			return item;
	}
	return nullptr;
}


void
BMenu::SetRadioMode(bool on)
{
	radioMode = on;
	if (on) {
		// If several items are marked when the mode is turned on, the first one keeps its mark.
		if (BMenuItem* marked = FindMarked())
			UnmarkOthers(marked);
	}
	Changed();
}


bool
BMenu::IsRadioMode() const
{
	return radioMode;
}


void
BMenu::SetLabelFromMarked(bool on)
{
	labelFromMarked = on;
	// A menu labelled by its mark keeps exactly one item marked.
	if (on)
		SetRadioMode(true);
	Changed();
}


bool
BMenu::IsLabelFromMarked() const
{
	return labelFromMarked;
}


status_t
BMenu::SetTargetForItems(BHandler* target)
{
	status_t result = B_OK;
	for (BMenuItem* item : items) {
		status_t itemResult = item->SetTarget(target);
		// A failure does not stop the loop: the remaining items still get the target, and the last
		// error is returned.
		if (itemResult != B_OK)
			result = itemResult;
	}
	return result;
}


status_t
BMenu::SetTargetForItems(BMessenger messenger)
{
	for (BMenuItem* item : items)
		item->SetTarget(messenger);
	return B_OK;
}


void
BMenu::SetEnabled(bool on)
{
	enabled = on;
	Changed();
}


bool
BMenu::IsEnabled() const
{
	if (!enabled)
		return false;
	// A menu counts as enabled only if every menu above it is enabled too.
	const BMenu* super = Supermenu();
	return super == nullptr || super->IsEnabled();
}


BMenuItem*
BMenu::Superitem() const
{
	return superitem;
}


BMenu*
BMenu::Supermenu() const
{
	return superitem != nullptr ? superitem->Menu() : nullptr;
}


menu_layout
BMenu::Layout() const
{
	return layout;
}


BString
BMenu::ShownLabel() const
{
	if (labelFromMarked) {
		if (BMenuItem* marked = FindMarked())
			return BString(marked->Label());
	}
	// Without a marked item to use, the superitem's label is taken, and a menu with no superitem
	// falls back on its own name.
	if (superitem != nullptr)
		return BString(superitem->Label());
	return BString(Name());
}


void
BMenu::SetHost(BPrivate::MenuHost* newHost)
{
	host = newHost;
}


BPrivate::MenuHost*
BMenu::Host() const
{
	return host;
}


void
BMenu::Changed()
{
	// Only the top menu's host is told; one set on a submenu is not consulted.
	BMenu* top = this;
	while (top->Supermenu() != nullptr)
		top = top->Supermenu();
	if (top->host != nullptr)
		top->host->MenuChanged();
}


void
BMenu::UnmarkOthers(const BMenuItem* marked)
{
	for (BMenuItem* item : items) {
		// The flag is written directly, so no notice goes out from here; AddItem and SetRadioMode
		// call Changed afterwards.
		if (item != marked)
			item->marked = false;
	}
}

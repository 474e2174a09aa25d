/*
 * Implements an ordered list of raw pointers on a vector. Calls that take an index check it
 * against CountItems and answer false or null when it is out of range; searches compare the
 * pointers, not what they point to. Removal never frees an item, so whoever owns the items must do
 * that.
 */
#include <algorithm>
#include <cstdlib>

#include <List.h>


// At least 1, so that AddItem always asks for more room than it has.
BList::BList(int32 blockSize)
    : blockSize(std::max<int32>(blockSize, 1))
{
}


BList::BList(const BList& other) = default;


BList::~BList() = default;


BList& BList::operator=(const BList& other) = default;


// With a block size of 20, an empty list asks for room for 20 items, then 40, 80 and 160.
bool
BList::AddItem(void* item)
{
	// Whole blocks at first, then doubling: growing by one block each time
	// would copy a long list over and over.
	if (items.size() == items.capacity())
		items.reserve(std::max<size_t>(items.size() + blockSize, items.size() * 2));
	items.push_back(item);
	return true;
}


bool
BList::AddItem(void* item, int32 index)
{
	// An index equal to the count is allowed and appends.
	if (index < 0 || index > CountItems())
		return false;
	items.insert(items.begin() + index, item);
	return true;
}


bool
BList::AddList(const BList* list)
{
	if (list == nullptr)
		return false;
	// list may be this list.
	std::vector<void*> added(list->items);
	items.insert(items.end(), added.begin(), added.end());
	return true;
}


bool
BList::RemoveItem(void* item)
{
	// Only the first match goes; further copies of the same pointer stay.
	auto found = std::find(items.begin(), items.end(), item);
	if (found == items.end())
		return false;
	items.erase(found);
	return true;
}


void*
BList::RemoveItem(int32 index)
{
	if (index < 0 || index >= CountItems())
		return nullptr;
	void* item = items[index];
	items.erase(items.begin() + index);
	return item;
}


bool
BList::RemoveItems(int32 index, int32 count)
{
	if (index < 0 || index >= CountItems() || count < 0)
		return false;
	// With 10 items, index 8 and count 5 remove the last 2. A count of 0 removes nothing and still
	// succeeds.
	count = std::min(count, CountItems() - index);
	items.erase(items.begin() + index, items.begin() + index + count);
	return true;
}


bool
BList::ReplaceItem(int32 index, void* item)
{
	if (index < 0 || index >= CountItems())
		return false;
	// The old pointer is not handed back; a caller that must free it has to fetch it first.
	items[index] = item;
	return true;
}


void
BList::MakeEmpty()
{
	items.clear();
}


void*
BList::ItemAt(int32 index) const
{
	if (index < 0 || index >= CountItems())
		return nullptr;
	// A stored null looks the same as an index out of range; CountItems tells them apart.
	return items[index];
}


void*
BList::FirstItem() const
{
	return items.empty() ? nullptr : items.front();
}


void*
BList::LastItem() const
{
	return items.empty() ? nullptr : items.back();
}


void*
BList::Items() const
{
	// Gives direct access to the slots, valid until an insertion, removal or other change of the
	// list.
	return const_cast<void**>(items.data());
}


bool
BList::HasItem(const void* item) const
{
	return IndexOf(item) >= 0;
}


int32
BList::IndexOf(const void* item) const
{
	auto found = std::find(items.begin(), items.end(), item);
	return found == items.end() ? -1 : static_cast<int32>(found - items.begin());
}


int32
BList::CountItems() const
{
	return static_cast<int32>(items.size());
}


bool
BList::IsEmpty() const
{
	return items.empty();
}


void
BList::SortItems(int (*compare)(const void*, const void*))
{
	// The comparison gets pointers to the list's slots, as with qsort; qsort
	// also stays safe with a comparison that is not a strict order.
	if (compare != nullptr && items.size() > 1)
		qsort(items.data(), items.size(), sizeof(void*), compare);
}


void
BList::DoForEach(bool (*func)(void* item))
{
	if (func == nullptr)
		return;
	// Walks a copy, so func may change this list. Items it removes are still visited, items it
	// adds are not, and returning true ends the walk.
	for (void* item : std::vector<void*>(items)) {
		if (func(item))
			break;
	}
}

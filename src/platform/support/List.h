/*
 * Declares a list of untyped pointers kept in a vector, with access by index, search, sorting and
 * iteration.
 */
#ifndef CHIRPA_SUPPORT_LIST_H
#define CHIRPA_SUPPORT_LIST_H

#include <vector>

#include <SupportDefs.h>

// An ordered list of untyped pointers; it owns none of them.
class BList {
public:
	BList(int32 blockSize = 20);
	// Copies the pointers only, so both lists then refer to the same objects.
	BList(const BList& other);
	~BList();
	BList& operator=(const BList& other);

	bool AddItem(void* item);
	bool AddItem(void* item, int32 index);
	bool AddList(const BList* list);
	bool RemoveItem(void* item);
	void* RemoveItem(int32 index);
	bool RemoveItems(int32 index, int32 count);
	bool ReplaceItem(int32 index, void* item);
	void MakeEmpty();

	void* ItemAt(int32 index) const;
	void* FirstItem() const;
	void* LastItem() const;
	void* Items() const;
	bool HasItem(const void* item) const;
	int32 IndexOf(const void* item) const;
	int32 CountItems() const;
	bool IsEmpty() const;

	void SortItems(int (*compare)(const void*, const void*));
	void DoForEach(bool (*func)(void* item));

private:
	std::vector<void*> items;
	// The least extra room AddItem reserves when it appends to a full vector; inserting at an
	// index does not use it.
	int32 blockSize;
};

#endif // CHIRPA_SUPPORT_LIST_H

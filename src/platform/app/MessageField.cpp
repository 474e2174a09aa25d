/*
 * Stores one field's items in either of two layouts chosen by fixedSize: back to back in packed,
 * or a separate string each in items. The flag must be set before the first Append and left alone
 * after, or the methods look in the wrong store. Indexes are not checked here, so callers compare
 * them with Count first.
 */
#include <cstring>

#include "MessageField.h"

namespace BPrivate {

MessageField::MessageField(const MessageField& other)
    : name(other.name)
    , type(other.type)
    , fixedSize(other.fixedSize)
    , foreignPointer(other.foreignPointer)
    , packed(other.packed)
    , itemSize(other.itemSize)
{
	items.reserve(other.items.size());
	for (const std::unique_ptr<std::string>& item : other.items)
		items.push_back(std::make_unique<std::string>(*item));
}


MessageField&
MessageField::operator=(const MessageField& other)
{
	// The deep copy is finished before it is moved in, so a failed allocation leaves this field
	// intact.
	if (this != &other)
		*this = MessageField(other);
	return *this;
}


size_t
MessageField::Count() const
{
	if (!fixedSize)
		return items.size();
	return itemSize == 0 ? 0 : packed.size() / itemSize;
}


std::string_view
MessageField::Item(size_t index) const
{
	if (!fixedSize)
		return *items[index];
	return std::string_view(packed).substr(index * itemSize, itemSize);
}


size_t
MessageField::DataSize() const
{
	if (fixedSize)
		return packed.size();
	size_t size = 0;
	for (const std::unique_ptr<std::string>& item : items)
		size += VariableChunkSize(item->size());
	return size;
}


void
MessageField::Append(std::string_view bytes)
{
	if (!fixedSize) {
		items.push_back(std::make_unique<std::string>(bytes));
		return;
	}
	// The first item sets the common size: with 4-byte items, 12 packed bytes count as 3.
	if (packed.empty())
		itemSize = bytes.size();
	packed.append(bytes);
}


void
MessageField::Replace(size_t index, std::string_view bytes)
{
	if (!fixedSize) {
		items[index]->assign(bytes);
	} else if (Count() == 1) {
		packed.assign(bytes);
		itemSize = bytes.size();
	} else {
		packed.replace(index * itemSize, itemSize, bytes);
	}
}


void
MessageField::Remove(size_t index)
{
	if (fixedSize)
		packed.erase(index * itemSize, itemSize);
	else
		items.erase(items.begin() + ssize_t(index));
}


void
MessageField::Wipe()
{
	// Covers the capacity, as a shorter replacement or a removal can leave old bytes past the end.
	explicit_bzero(packed.data(), packed.capacity());
	packed.clear();
	itemSize = 0;
	for (std::unique_ptr<std::string>& item : items)
		explicit_bzero(item->data(), item->capacity());
	items.clear();
}

} // namespace BPrivate

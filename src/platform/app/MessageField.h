#ifndef CHIRPA_APP_MESSAGEFIELD_H
#define CHIRPA_APP_MESSAGEFIELD_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <SupportDefs.h>

namespace BPrivate {

// The flattened size of a variable-size item: its int32 length prefix and
// bytes, padded to 8.
inline size_t
VariableChunkSize(size_t itemLength)
{
	return (4 + itemLength + 7) & ~size_t(7);
}


// One named field; items hold the bytes of each value in host order.
struct MessageField {
	MessageField() = default;
	MessageField(const MessageField& other);
	MessageField& operator=(const MessageField& other);
	MessageField(MessageField&&) = default;
	MessageField& operator=(MessageField&&) = default;

	std::string name;
	type_code type = 0;
	bool fixedSize = false;
	// A pointer field read from flattened data: the address belongs to the
	// process that wrote it, so it is kept as bytes but never handed out.
	bool foreignPointer = false;

	size_t Count() const;
	std::string_view Item(size_t index) const;
	// The size of the field's data block in the flattened form.
	size_t DataSize() const;
	void Append(std::string_view bytes);
	void Replace(size_t index, std::string_view bytes);
	void Remove(size_t index);
	// Zeroes every byte the items hold or have room for, then drops them.
	void Wipe();
	template<typename Visit> void ForEachItem(Visit visit);

private:
	// Fixed-size items lie back to back in one string, so a count of tiny
	// items costs no more than their bytes.
	std::string packed;
	size_t itemSize = 0;
	// Each item on its own, so strings handed out by FindString stay valid
	// when others are appended; an empty field allocates nothing.
	std::vector<std::unique_ptr<std::string>> items;
};


// Calls visit with each item's bytes, which it may change in place but not
// resize.
template<typename Visit>
void
MessageField::ForEachItem(Visit visit)
{
	if (!fixedSize) {
		for (std::unique_ptr<std::string>& item : items)
			visit(item->data(), item->size());
		return;
	}
	for (size_t offset = 0; offset < packed.size(); offset += itemSize)
		visit(packed.data() + offset, itemSize);
}

} // namespace BPrivate

#endif // CHIRPA_APP_MESSAGEFIELD_H

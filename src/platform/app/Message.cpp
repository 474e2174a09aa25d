#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <DataIO.h>
#include <Message.h>

namespace {

// The R5 flattened layout (little-endian on x86): a 17-byte header, optional
// target and reply sections, one record per field, then a 0x00 end marker.
constexpr uint32 kMagic = 0x464F4231; // 'FOB1'
constexpr size_t kHeaderSize = 17;
constexpr size_t kMinimumSize = kHeaderSize + 1;
constexpr size_t kTargetSectionSize = 4;
constexpr size_t kReplySectionSize = 16;
constexpr ssize_t kMaximumStreamSize = 16 * 1024 * 1024;
constexpr int kMaximumNesting = 32;

constexpr uint8 kMessageValid = 0x01;
constexpr uint8 kMessageHasTarget = 0x02;
constexpr uint8 kMessageHasReply = 0x04;

constexpr uint8 kFieldValid = 0x01;
constexpr uint8 kFieldMiniData = 0x02;
constexpr uint8 kFieldFixedSize = 0x04;
constexpr uint8 kFieldSingleItem = 0x08;

constexpr size_t kMaximumNameLength = 255;
constexpr size_t kMiniLimit = 255;


size_t
VariableChunkSize(size_t itemLength)
{
	return (4 + itemLength + 7) & ~size_t(7);
}


// One named field; items hold the bytes of each value in host order.
struct MessageField {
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
	template<typename Visit> void ForEachItem(Visit visit);

private:
	// Fixed-size items lie back to back in one string, so a count of tiny
	// items costs no more than their bytes.
	std::string packed;
	size_t itemSize = 0;
	// A deque keeps earlier items in place when one is appended, so strings
	// handed out by FindString stay valid.
	std::deque<std::string> items;
};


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
		return items[index];
	return std::string_view(packed).substr(index * itemSize, itemSize);
}


size_t
MessageField::DataSize() const
{
	if (fixedSize)
		return packed.size();
	size_t size = 0;
	for (const std::string& item : items)
		size += VariableChunkSize(item.size());
	return size;
}


void
MessageField::Append(std::string_view bytes)
{
	if (!fixedSize) {
		items.emplace_back(bytes);
		return;
	}
	if (packed.empty())
		itemSize = bytes.size();
	packed.append(bytes);
}


void
MessageField::Replace(size_t index, std::string_view bytes)
{
	if (!fixedSize) {
		items[index].assign(bytes);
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


// Calls visit with each item's bytes, which it may change in place but not
// resize.
template<typename Visit>
void
MessageField::ForEachItem(Visit visit)
{
	if (!fixedSize) {
		for (std::string& item : items)
			visit(item.data(), item.size());
		return;
	}
	for (size_t offset = 0; offset < packed.size(); offset += itemSize)
		visit(packed.data() + offset, itemSize);
}

} // namespace


struct BMessage::Data {
	std::list<MessageField> fields;

	MessageField* Find(const char* name);
};


MessageField*
BMessage::Data::Find(const char* name)
{
	if (name == NULL)
		return NULL;
	for (MessageField& field : fields) {
		if (field.name == name)
			return &field;
	}
	return NULL;
}


namespace {

bool
IsFlattened(const MessageField& field)
{
	return field.type != B_POINTER_TYPE || field.foreignPointer;
}


bool
UsesMiniData(const MessageField& field, size_t dataSize)
{
	return dataSize <= kMiniLimit && field.Count() <= kMiniLimit;
}


size_t
FieldRecordSize(const MessageField& field)
{
	size_t dataSize = field.DataSize();
	size_t numberSize = UsesMiniData(field, dataSize) ? 1 : 4;
	size_t countSize = field.Count() > 1 ? numberSize : 0;
	return 1 + 4 + countSize + numberSize + 1 + field.name.size() + dataSize;
}


uint32
Swap32(uint32 value)
{
	return ((value & 0xFF) << 24) | ((value & 0xFF00) << 8) | ((value >> 8) & 0xFF00)
	        | (value >> 24);
}


uint32
ReadLittle32(const uint8* bytes)
{
	return uint32(bytes[0]) | (uint32(bytes[1]) << 8) | (uint32(bytes[2]) << 16)
	        | (uint32(bytes[3]) << 24);
}


// The width of the numbers an item of this type is made of, for byte
// swapping; 0 for strings, raw data and types we do not know.
size_t
SwapWidth(type_code type)
{
	switch (type) {
	case B_INT16_TYPE:
	case B_UINT16_TYPE:
		return 2;
	case B_INT32_TYPE:
	case B_UINT32_TYPE:
	case B_FLOAT_TYPE:
	case B_RECT_TYPE:
	case B_POINT_TYPE:
		return 4;
	case B_INT64_TYPE:
	case B_UINT64_TYPE:
	case B_DOUBLE_TYPE:
		return 8;
	default:
		return 0;
	}
}


void
SwapItem(type_code type, char* item, size_t size)
{
	size_t width = SwapWidth(type);
	if (width == 0 || size % width != 0)
		return;
	for (size_t i = 0; i < size; i += width)
		std::reverse(item + i, item + i + width);
}


// Sums the covered header bytes as big-endian 32-bit groups, whatever the
// message's byte order, then adds the leftover bytes as one number.
uint32
HeaderChecksum(const uint8* bytes, size_t length)
{
	uint32 sum = 0;
	size_t i = 0;
	for (; i + 4 <= length; i += 4) {
		sum += (uint32(bytes[i]) << 24) | (uint32(bytes[i + 1]) << 16) | (uint32(bytes[i + 2]) << 8)
		        | uint32(bytes[i + 3]);
	}
	uint32 rest = 0;
	for (; i < length; i++)
		rest = (rest << 8) | bytes[i];
	return sum + rest;
}


// Writes into a buffer already sized to the flattened length.
class Writer {
public:
	explicit Writer(uint8* buffer)
	    : buffer(buffer)
	{
	}

	void Byte(uint8 value) { buffer[position++] = value; }

	void Int32(uint32 value)
	{
		for (int shift = 0; shift < 32; shift += 8)
			Byte(uint8(value >> shift));
	}

	void Bytes(const void* data, size_t length)
	{
		if (length > 0)
			memcpy(buffer + position, data, length);
		position += length;
	}

	void Zeros(size_t length)
	{
		memset(buffer + position, 0, length);
		position += length;
	}

private:
	uint8* buffer;
	size_t position = 0;
};


// Reads from a bounded buffer; every call fails rather than go past the end.
class Reader {
public:
	Reader(const uint8* bytes, size_t size, bool swapped)
	    : bytes(bytes)
	    , size(size)
	    , swapped(swapped)
	{
	}

	bool Byte(uint8* value)
	{
		if (position >= size)
			return false;
		*value = bytes[position++];
		return true;
	}

	bool Int32(uint32* value)
	{
		if (size - position < 4)
			return false;
		uint32 little = ReadLittle32(bytes + position);
		*value = swapped ? Swap32(little) : little;
		position += 4;
		return true;
	}

	// A count or size: one byte in mini form, else an int32 that must not be
	// negative.
	bool Number(bool mini, size_t* value)
	{
		if (mini) {
			uint8 byte;
			if (!Byte(&byte))
				return false;
			*value = byte;
			return true;
		}
		uint32 number;
		if (!Int32(&number) || int32(number) < 0)
			return false;
		*value = number;
		return true;
	}

	bool Bytes(size_t length, const uint8** data)
	{
		if (size - position < length)
			return false;
		*data = bytes + position;
		position += length;
		return true;
	}

	void Skip(size_t length) { position += std::min(length, Remaining()); }
	size_t Remaining() const { return size - position; }
	bool Swapped() const { return swapped; }

private:
	const uint8* bytes;
	size_t size;
	size_t position = 0;
	bool swapped;
};


status_t ParseMessage(
        const uint8* bytes, size_t size, int depth, uint32* what, std::list<MessageField>* fields);


// Checks what every reader of the item relies on: a string ends with its
// NUL, a nested message is itself well formed.
status_t
CheckItem(type_code type, const uint8* data, size_t length, int depth)
{
	if (type == B_STRING_TYPE && (length == 0 || data[length - 1] != '\0'))
		return B_BAD_DATA;
	if (type == B_MESSAGE_TYPE) {
		uint32 what;
		std::list<MessageField> nested;
		return ParseMessage(data, length, depth + 1, &what, &nested);
	}
	return B_OK;
}


status_t
ParseItems(Reader& data, size_t dataSize, size_t count, MessageField* field)
{
	if (field->fixedSize) {
		if (dataSize % count != 0)
			return B_BAD_DATA;
		size_t itemSize = dataSize / count;
		for (size_t i = 0; i < count; i++) {
			const uint8* item = NULL;
			if (!data.Bytes(itemSize, &item))
				return B_BAD_DATA;
			field->Append(std::string_view(reinterpret_cast<const char*>(item), itemSize));
		}
		return B_OK;
	}

	for (size_t i = 0; i < count; i++) {
		uint32 length = 0;
		const uint8* item = NULL;
		if (!data.Int32(&length) || !data.Bytes(length, &item))
			return B_BAD_DATA;
		field->Append(std::string_view(reinterpret_cast<const char*>(item), length));
		// The last chunk may lack its padding; the prefix and the bytes must fit.
		data.Skip(VariableChunkSize(length) - 4 - length);
	}
	return B_OK;
}


status_t
ParseField(Reader& reader, uint8 flags, int depth, MessageField* field)
{
	bool mini = (flags & kFieldMiniData) != 0;
	uint32 type;
	size_t count = 1;
	size_t dataSize;
	uint8 nameLength;
	const uint8* name;
	const uint8* block;
	if (!reader.Int32(&type) || ((flags & kFieldSingleItem) == 0 && !reader.Number(mini, &count))
	        || !reader.Number(mini, &dataSize) || !reader.Byte(&nameLength)
	        || !reader.Bytes(nameLength, &name) || !reader.Bytes(dataSize, &block)) {
		return B_BAD_DATA;
	}
	if (count == 0 || dataSize == 0)
		return B_BAD_DATA;

	field->name.assign(reinterpret_cast<const char*>(name), nameLength);
	field->type = type;
	field->fixedSize = (flags & kFieldFixedSize) != 0;
	field->foreignPointer = type == B_POINTER_TYPE;

	// Length prefixes follow the message's byte order like every integer.
	Reader data(block, dataSize, reader.Swapped());
	status_t status = ParseItems(data, dataSize, count, field);
	if (status != B_OK)
		return status;
	field->ForEachItem([&](char* item, size_t size) {
		if (status == B_OK)
			status = CheckItem(type, reinterpret_cast<const uint8*>(item), size, depth);
	});
	return status;
}


constexpr bool kHostIsBigEndian = std::endian::native == std::endian::big;


status_t
ParseMessage(
        const uint8* bytes, size_t size, int depth, uint32* what, std::list<MessageField>* fields)
{
	if (depth > kMaximumNesting || size < kMinimumSize)
		return B_BAD_DATA;

	uint32 magic = ReadLittle32(bytes);
	bool bigEndian;
	if (magic == kMagic)
		bigEndian = false;
	else if (Swap32(magic) == kMagic)
		bigEndian = true;
	else
		return B_BAD_DATA;

	Reader header(bytes + 4, size - 4, bigEndian);
	uint32 checksum;
	uint32 flattenedSize;
	uint8 flags;
	header.Int32(&checksum);
	header.Int32(&flattenedSize);
	header.Int32(what);
	header.Byte(&flags);
	if (flattenedSize < kMinimumSize || flattenedSize > size)
		return B_BAD_DATA;

	size_t headerEnd = kHeaderSize;
	if ((flags & kMessageHasTarget) != 0)
		headerEnd += kTargetSectionSize;
	if ((flags & kMessageHasReply) != 0)
		headerEnd += kReplySectionSize;
	if (headerEnd >= flattenedSize || HeaderChecksum(bytes + 8, headerEnd - 8) != checksum)
		return B_BAD_DATA;

	// Target and reply only mean something to the process that sent the
	// message; they are checked above and then dropped.
	Reader reader(bytes + headerEnd, flattenedSize - headerEnd, bigEndian);
	std::unordered_set<std::string> names;
	for (;;) {
		uint8 fieldFlags;
		if (!reader.Byte(&fieldFlags))
			return B_BAD_DATA;
		if ((fieldFlags & kFieldValid) == 0)
			break;
		MessageField field;
		status_t status = ParseField(reader, fieldFlags, depth, &field);
		if (status != B_OK)
			return status;
		if (!names.insert(field.name).second)
			return B_BAD_DATA;
		if (bigEndian != kHostIsBigEndian) {
			field.ForEachItem([&](char* item, size_t size) { SwapItem(field.type, item, size); });
		}
		fields->push_back(std::move(field));
	}
	return B_OK;
}


void
WriteField(Writer& writer, const MessageField& field)
{
	size_t dataSize = field.DataSize();
	bool mini = UsesMiniData(field, dataSize);
	bool single = field.Count() == 1;
	uint8 flags = kFieldValid | (mini ? kFieldMiniData : 0)
	        | (field.fixedSize ? kFieldFixedSize : 0) | (single ? kFieldSingleItem : 0);

	writer.Byte(flags);
	writer.Int32(field.type);
	if (!single) {
		if (mini)
			writer.Byte(uint8(field.Count()));
		else
			writer.Int32(uint32(field.Count()));
	}
	if (mini)
		writer.Byte(uint8(dataSize));
	else
		writer.Int32(uint32(dataSize));
	writer.Byte(uint8(field.name.size()));
	writer.Bytes(field.name.data(), field.name.size());

	for (size_t i = 0; i < field.Count(); i++) {
		std::string_view item = field.Item(i);
		if (!field.fixedSize)
			writer.Int32(uint32(item.size()));
		if (kHostIsBigEndian) {
			std::string little(item);
			SwapItem(field.type, little.data(), little.size());
			writer.Bytes(little.data(), little.size());
		} else {
			writer.Bytes(item.data(), item.size());
		}
		if (!field.fixedSize)
			writer.Zeros(VariableChunkSize(item.size()) - 4 - item.size());
	}
}


// Checks an item the program adds, so that whatever is flattened reads back.
status_t
CheckNewItem(type_code type, const void* data, ssize_t numBytes)
{
	if (numBytes < 0 || (data == NULL && numBytes > 0))
		return B_BAD_VALUE;
	if (type == B_ANY_TYPE)
		return B_BAD_TYPE;
	if (CheckItem(type, static_cast<const uint8*>(data), size_t(numBytes), 0) != B_OK)
		return B_BAD_VALUE;
	return B_OK;
}


bool
HasNaturalSize(type_code type)
{
	switch (type) {
	case B_BOOL_TYPE:
	case B_CHAR_TYPE:
	case B_INT8_TYPE:
	case B_UINT8_TYPE:
	case B_POINTER_TYPE:
		return true;
	default:
		return SwapWidth(type) != 0;
	}
}


bool
TypeMatches(const MessageField& field, type_code type)
{
	return type == B_ANY_TYPE || field.type == type;
}

} // namespace


BMessage::BMessage()
    : what(0)
    , data(std::make_unique<Data>())
{
}


BMessage::BMessage(uint32 what)
    : what(what)
    , data(std::make_unique<Data>())
{
}


BMessage::BMessage(const BMessage& other)
    : what(other.what)
    , data(std::make_unique<Data>(*other.data))
{
}


BMessage::~BMessage() = default;


BMessage&
BMessage::operator=(const BMessage& other)
{
	if (this != &other) {
		what = other.what;
		*data = *other.data;
	}
	return *this;
}


status_t
BMessage::GetInfo(const char* name, type_code* typeFound, int32* countFound) const
{
	const MessageField* field = data->Find(name);
	if (field == NULL) {
		if (typeFound != NULL)
			*typeFound = 0;
		if (countFound != NULL)
			*countFound = 0;
		return name == NULL ? B_BAD_VALUE : B_NAME_NOT_FOUND;
	}
	if (typeFound != NULL)
		*typeFound = field->type;
	if (countFound != NULL)
		*countFound = int32(field->Count());
	return B_OK;
}


status_t
BMessage::GetInfo(type_code type, int32 index, char** nameFound, type_code* typeFound,
        int32* countFound) const
{
	if (index < 0)
		return B_BAD_INDEX;
	int32 seen = 0;
	for (MessageField& field : data->fields) {
		if (!TypeMatches(field, type))
			continue;
		if (seen++ == index) {
			if (nameFound != NULL)
				*nameFound = field.name.data();
			if (typeFound != NULL)
				*typeFound = field.type;
			if (countFound != NULL)
				*countFound = int32(field.Count());
			return B_OK;
		}
	}
	return seen == 0 ? B_BAD_TYPE : B_BAD_INDEX;
}


int32
BMessage::CountNames(type_code type) const
{
	int32 count = 0;
	for (const MessageField& field : data->fields) {
		if (TypeMatches(field, type))
			count++;
	}
	return count;
}


bool
BMessage::IsEmpty() const
{
	return data->fields.empty();
}


status_t
BMessage::MakeEmpty()
{
	data->fields.clear();
	return B_OK;
}


status_t
BMessage::RemoveName(const char* name)
{
	if (name == NULL)
		return B_BAD_VALUE;
	auto& fields = data->fields;
	auto found = std::find_if(fields.begin(), fields.end(),
	        [name](const MessageField& field) { return field.name == name; });
	if (found == fields.end())
		return B_NAME_NOT_FOUND;
	fields.erase(found);
	return B_OK;
}


status_t
BMessage::RemoveData(const char* name, int32 index)
{
	MessageField* field = data->Find(name);
	if (field == NULL)
		return name == NULL ? B_BAD_VALUE : B_NAME_NOT_FOUND;
	if (index < 0 || size_t(index) >= field->Count())
		return B_BAD_INDEX;
	if (field->Count() == 1)
		return RemoveName(name);
	field->Remove(size_t(index));
	return B_OK;
}


void
BMessage::PrintToStream() const
{
	printf("BMessage(0x%08x) {\n", unsigned(what));
	for (const MessageField& field : data->fields) {
		char code[5] = { char(field.type >> 24), char(field.type >> 16), char(field.type >> 8),
			char(field.type), '\0' };
		for (size_t i = 0; i < field.Count(); i++) {
			std::string item(field.Item(i));
			printf("\t%s[%zu] '%s' ", field.name.c_str(), i, code);
			int32 int32Value;
			if (field.type == B_STRING_TYPE) {
				printf("\"%s\"\n", item.c_str());
			} else if (field.type == B_INT32_TYPE && item.size() == sizeof(int32Value)) {
				memcpy(&int32Value, item.data(), sizeof(int32Value));
				printf("%d\n", int(int32Value));
			} else {
				printf("%zu bytes\n", item.size());
			}
		}
	}
	printf("}\n");
}


status_t
BMessage::AddData(const char* name, type_code type, const void* bytes, ssize_t numBytes,
        bool isFixedSize, int32 count)
{
	if (name == NULL || strlen(name) > kMaximumNameLength)
		return B_BAD_VALUE;
	status_t status = CheckNewItem(type, bytes, numBytes);
	if (status != B_OK)
		return status;

	std::string_view item(static_cast<const char*>(bytes), size_t(numBytes));
	MessageField* field = data->Find(name);
	if (field == NULL) {
		// Zero-sized fixed items would flatten to an empty data block, which
		// readers reject.
		if (isFixedSize && numBytes == 0)
			return B_BAD_VALUE;
		MessageField added;
		added.name = name;
		added.type = type;
		added.fixedSize = isFixedSize;
		added.Append(item);
		data->fields.push_back(std::move(added));
		return B_OK;
	}
	if (field->type != type || field->foreignPointer)
		return B_BAD_TYPE;
	if (field->fixedSize && item.size() != field->Item(0).size())
		return B_BAD_VALUE;
	field->Append(item);
	return B_OK;
}


status_t
BMessage::AddString(const char* name, const char* string)
{
	if (string == NULL)
		return B_BAD_VALUE;
	return AddData(name, B_STRING_TYPE, string, ssize_t(strlen(string) + 1), false);
}


status_t
BMessage::AddString(const char* name, const BString& string)
{
	return AddString(name, string.String());
}


status_t
BMessage::AddInt8(const char* name, int8 value)
{
	return AddData(name, B_INT8_TYPE, &value, sizeof(value));
}


status_t
BMessage::AddInt16(const char* name, int16 value)
{
	return AddData(name, B_INT16_TYPE, &value, sizeof(value));
}


status_t
BMessage::AddInt32(const char* name, int32 value)
{
	return AddData(name, B_INT32_TYPE, &value, sizeof(value));
}


status_t
BMessage::AddInt64(const char* name, int64 value)
{
	return AddData(name, B_INT64_TYPE, &value, sizeof(value));
}


status_t
BMessage::AddBool(const char* name, bool value)
{
	uint8 byte = value ? 1 : 0;
	return AddData(name, B_BOOL_TYPE, &byte, sizeof(byte));
}


status_t
BMessage::AddFloat(const char* name, float value)
{
	return AddData(name, B_FLOAT_TYPE, &value, sizeof(value));
}


status_t
BMessage::AddDouble(const char* name, double value)
{
	return AddData(name, B_DOUBLE_TYPE, &value, sizeof(value));
}


status_t
BMessage::AddPointer(const char* name, const void* pointer)
{
	return AddData(name, B_POINTER_TYPE, &pointer, sizeof(pointer));
}


status_t
BMessage::AddMessage(const char* name, const BMessage* message)
{
	if (message == NULL)
		return B_BAD_VALUE;
	ssize_t size = message->FlattenedSize();
	if (size < 0)
		return status_t(size);
	std::vector<char> flat(static_cast<size_t>(size));
	status_t status = message->Flatten(flat.data(), size);
	if (status != B_OK)
		return status;
	return AddData(name, B_MESSAGE_TYPE, flat.data(), size, false);
}


status_t
BMessage::FindData(
        const char* name, type_code type, int32 index, const void** bytes, ssize_t* numBytes) const
{
	if (name == NULL || bytes == NULL)
		return B_BAD_VALUE;
	const MessageField* field = data->Find(name);
	if (field == NULL)
		return B_NAME_NOT_FOUND;
	if (!TypeMatches(*field, type))
		return B_BAD_TYPE;
	if (index < 0 || size_t(index) >= field->Count())
		return B_BAD_INDEX;
	std::string_view item = field->Item(size_t(index));
	*bytes = item.data();
	if (numBytes != NULL)
		*numBytes = ssize_t(item.size());
	return B_OK;
}


status_t
BMessage::FindData(const char* name, type_code type, const void** bytes, ssize_t* numBytes) const
{
	return FindData(name, type, 0, bytes, numBytes);
}


namespace {

// Fetches a fixed-size value; an item of another size (from a file written
// elsewhere) is bad data rather than a partial read.
template<typename T>
status_t
FindValue(const BMessage& message, const char* name, type_code type, int32 index, T* value)
{
	if (value == NULL)
		return B_BAD_VALUE;
	const void* bytes;
	ssize_t size;
	status_t status = message.FindData(name, type, index, &bytes, &size);
	if (status != B_OK)
		return status;
	if (size != ssize_t(sizeof(T)))
		return B_BAD_DATA;
	memcpy(value, bytes, sizeof(T));
	return B_OK;
}

} // namespace


status_t
BMessage::FindString(const char* name, const char** string) const
{
	return FindString(name, 0, string);
}


status_t
BMessage::FindString(const char* name, int32 index, const char** string) const
{
	if (string == NULL)
		return B_BAD_VALUE;
	const void* bytes;
	status_t status = FindData(name, B_STRING_TYPE, index, &bytes, NULL);
	if (status != B_OK)
		return status;
	// Every stored string item ends with its NUL (checked when it came in).
	*string = static_cast<const char*>(bytes);
	return B_OK;
}


status_t
BMessage::FindString(const char* name, BString* string) const
{
	return FindString(name, 0, string);
}


status_t
BMessage::FindString(const char* name, int32 index, BString* string) const
{
	if (string == NULL)
		return B_BAD_VALUE;
	const char* found;
	status_t status = FindString(name, index, &found);
	if (status != B_OK)
		return status;
	string->SetTo(found);
	return B_OK;
}


status_t
BMessage::FindInt8(const char* name, int8* value) const
{
	return FindValue(*this, name, B_INT8_TYPE, 0, value);
}


status_t
BMessage::FindInt16(const char* name, int16* value) const
{
	return FindValue(*this, name, B_INT16_TYPE, 0, value);
}


status_t
BMessage::FindInt32(const char* name, int32* value) const
{
	return FindValue(*this, name, B_INT32_TYPE, 0, value);
}


status_t
BMessage::FindInt32(const char* name, int32 index, int32* value) const
{
	return FindValue(*this, name, B_INT32_TYPE, index, value);
}


status_t
BMessage::FindInt64(const char* name, int64* value) const
{
	return FindValue(*this, name, B_INT64_TYPE, 0, value);
}


status_t
BMessage::FindBool(const char* name, bool* value) const
{
	return FindBool(name, 0, value);
}


status_t
BMessage::FindBool(const char* name, int32 index, bool* value) const
{
	if (value == NULL)
		return B_BAD_VALUE;
	uint8 byte;
	status_t status = FindValue(*this, name, B_BOOL_TYPE, index, &byte);
	if (status == B_OK)
		*value = byte != 0;
	return status;
}


status_t
BMessage::FindFloat(const char* name, float* value) const
{
	return FindValue(*this, name, B_FLOAT_TYPE, 0, value);
}


status_t
BMessage::FindDouble(const char* name, double* value) const
{
	return FindValue(*this, name, B_DOUBLE_TYPE, 0, value);
}


status_t
BMessage::FindPointer(const char* name, void** pointer) const
{
	return FindPointer(name, 0, pointer);
}


status_t
BMessage::FindPointer(const char* name, int32 index, void** pointer) const
{
	const MessageField* field = data->Find(name);
	if (field != NULL && field->foreignPointer)
		return B_BAD_DATA;
	return FindValue(*this, name, B_POINTER_TYPE, index, pointer);
}


status_t
BMessage::FindMessage(const char* name, BMessage* message) const
{
	return FindMessage(name, 0, message);
}


status_t
BMessage::FindMessage(const char* name, int32 index, BMessage* message) const
{
	if (message == NULL)
		return B_BAD_VALUE;
	const void* bytes;
	ssize_t size;
	status_t status = FindData(name, B_MESSAGE_TYPE, index, &bytes, &size);
	if (status != B_OK)
		return status;
	return message->Unflatten(static_cast<const char*>(bytes), size);
}


const char*
BMessage::FindString(const char* name, int32 index) const
{
	const char* string;
	if (FindString(name, index, &string) != B_OK)
		return "";
	return string;
}


int32
BMessage::GetInt32(const char* name, int32 defaultValue) const
{
	int32 value;
	if (FindInt32(name, &value) != B_OK)
		return defaultValue;
	return value;
}


status_t
BMessage::ReplaceData(
        const char* name, type_code type, int32 index, const void* bytes, ssize_t numBytes)
{
	if (name == NULL)
		return B_BAD_VALUE;
	MessageField* field = data->Find(name);
	if (field == NULL)
		return B_NAME_NOT_FOUND;
	if (field->type != type || field->foreignPointer)
		return B_BAD_TYPE;
	if (index < 0 || size_t(index) >= field->Count())
		return B_BAD_INDEX;
	status_t status = CheckNewItem(type, bytes, numBytes);
	if (status != B_OK)
		return status;
	// A fixed field keeps one size for all its items; a lone string or raw
	// item (fixed-size in files from some writers) may change it.
	bool sizeChanges = size_t(numBytes) != field->Item(size_t(index)).size();
	bool mayResize = field->Count() == 1 && numBytes > 0 && !HasNaturalSize(type);
	if (field->fixedSize && sizeChanges && !mayResize)
		return B_BAD_VALUE;
	field->Replace(
	        size_t(index), std::string_view(static_cast<const char*>(bytes), size_t(numBytes)));
	return B_OK;
}


status_t
BMessage::ReplaceString(const char* name, const char* string)
{
	if (string == NULL)
		return B_BAD_VALUE;
	return ReplaceData(name, B_STRING_TYPE, 0, string, ssize_t(strlen(string) + 1));
}


status_t
BMessage::ReplaceString(const char* name, const BString& string)
{
	return ReplaceString(name, string.String());
}


status_t
BMessage::ReplaceInt32(const char* name, int32 value)
{
	return ReplaceData(name, B_INT32_TYPE, 0, &value, sizeof(value));
}


status_t
BMessage::ReplaceBool(const char* name, bool value)
{
	uint8 byte = value ? 1 : 0;
	return ReplaceData(name, B_BOOL_TYPE, 0, &byte, sizeof(byte));
}


status_t
BMessage::ReplacePointer(const char* name, const void* pointer)
{
	return ReplaceData(name, B_POINTER_TYPE, 0, &pointer, sizeof(pointer));
}


bool
BMessage::HasData(const char* name, type_code type, int32 index) const
{
	const MessageField* field = data->Find(name);
	return field != NULL && TypeMatches(*field, type) && index >= 0
	        && size_t(index) < field->Count();
}


bool
BMessage::HasString(const char* name, int32 index) const
{
	return HasData(name, B_STRING_TYPE, index);
}


bool
BMessage::HasInt32(const char* name, int32 index) const
{
	return HasData(name, B_INT32_TYPE, index);
}


bool
BMessage::HasBool(const char* name, int32 index) const
{
	return HasData(name, B_BOOL_TYPE, index);
}


bool
BMessage::HasPointer(const char* name, int32 index) const
{
	const MessageField* field = data->Find(name);
	return field != NULL && !field->foreignPointer && HasData(name, B_POINTER_TYPE, index);
}


bool
BMessage::HasMessage(const char* name, int32 index) const
{
	return HasData(name, B_MESSAGE_TYPE, index);
}


ssize_t
BMessage::FlattenedSize() const
{
	size_t size = kHeaderSize + 1;
	for (const MessageField& field : data->fields) {
		if (IsFlattened(field))
			size += FieldRecordSize(field);
	}
	// The header stores the size as an int32.
	if (size > size_t(INT32_MAX))
		return B_NO_MEMORY;
	return ssize_t(size);
}


status_t
BMessage::Flatten(char* buffer, ssize_t size) const
{
	ssize_t needed = FlattenedSize();
	if (needed < 0)
		return status_t(needed);
	if (buffer == NULL || size < needed)
		return B_BAD_VALUE;

	uint8* bytes = reinterpret_cast<uint8*>(buffer);
	Writer writer(bytes);
	writer.Int32(kMagic);
	writer.Int32(0);
	writer.Int32(uint32(needed));
	writer.Int32(what);
	writer.Byte(kMessageValid);
	for (const MessageField& field : data->fields) {
		if (IsFlattened(field))
			WriteField(writer, field);
	}
	writer.Byte(0);

	uint32 checksum = HeaderChecksum(bytes + 8, kHeaderSize - 8);
	Writer(bytes + 4).Int32(checksum);
	return B_OK;
}


status_t
BMessage::Flatten(BDataIO* stream, ssize_t* size) const
{
	if (stream == NULL)
		return B_BAD_VALUE;
	ssize_t needed = FlattenedSize();
	if (needed < 0)
		return status_t(needed);
	std::vector<char> buffer(static_cast<size_t>(needed));
	status_t status = Flatten(buffer.data(), needed);
	if (status != B_OK)
		return status;
	ssize_t written = stream->Write(buffer.data(), buffer.size());
	if (written < 0)
		return status_t(written);
	if (written != needed)
		return B_IO_ERROR;
	if (size != NULL)
		*size = written;
	return B_OK;
}


status_t
BMessage::Unflatten(const char* flatBuffer, ssize_t size)
{
	// Parsed aside first: the buffer may be an item of this very message.
	uint32 parsedWhat = 0;
	std::list<MessageField> parsed;
	status_t status = B_BAD_VALUE;
	if (flatBuffer != NULL && size >= 0) {
		status = ParseMessage(
		        reinterpret_cast<const uint8*>(flatBuffer), size_t(size), 0, &parsedWhat, &parsed);
	}
	if (status != B_OK) {
		parsedWhat = 0;
		parsed.clear();
	}
	what = parsedWhat;
	data->fields = std::move(parsed);
	return status;
}


namespace {

// Reads exactly length bytes; a stream that ends early holds a cut message.
status_t
ReadFully(BDataIO* stream, char* buffer, size_t length)
{
	size_t done = 0;
	while (done < length) {
		ssize_t got = stream->Read(buffer + done, length - done);
		if (got < 0)
			return status_t(got);
		if (got == 0)
			return B_BAD_DATA;
		done += size_t(got);
	}
	return B_OK;
}

} // namespace


status_t
BMessage::Unflatten(BDataIO* stream)
{
	MakeEmpty();
	what = 0;
	if (stream == NULL)
		return B_BAD_VALUE;

	// The header states the whole size; read that much and nothing more, so
	// whatever follows the message stays in the stream.
	char header[kHeaderSize];
	status_t status = ReadFully(stream, header, sizeof(header));
	if (status != B_OK)
		return status;
	const uint8* bytes = reinterpret_cast<const uint8*>(header);
	uint32 magic = ReadLittle32(bytes);
	uint32 size = ReadLittle32(bytes + 8);
	if (magic != kMagic) {
		if (Swap32(magic) != kMagic)
			return B_BAD_DATA;
		size = Swap32(size);
	}
	if (size < kMinimumSize || size > uint32(kMaximumStreamSize))
		return B_BAD_DATA;

	std::vector<char> buffer(size);
	memcpy(buffer.data(), header, sizeof(header));
	status = ReadFully(stream, buffer.data() + sizeof(header), size - sizeof(header));
	if (status != B_OK)
		return status;
	return Unflatten(buffer.data(), ssize_t(size));
}

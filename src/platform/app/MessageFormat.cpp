/*
 * Turns a list of message fields into one flat run of bytes and back. Writing takes two passes
 * that must agree byte for byte: FlattenedMessageSize measures, the caller provides that much
 * room, and FlattenMessage fills it through a Writer that does no bounds checks. Reading goes from
 * ParseMessage, which checks the header, through ParseField and ParseItems to CheckItem, which
 * calls ParseMessage again for a nested message. Output is little-endian; input may have either
 * byte order, and numbers of the types SwapWidth knows end up in host order.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "MessageFormat.h"

namespace BPrivate {

namespace {

// The R5 flattened layout (little-endian on x86): a 17-byte header, optional
// target and reply sections, one record per field, then a 0x00 end marker.
constexpr uint32 kMagic = 0x464F4231; // 'FOB1'
// The smallest message has no fields: 17 header bytes and the end marker, 18 in all.
constexpr size_t kMinimumSize = kHeaderSize + 1;
constexpr size_t kTargetSectionSize = 4;
constexpr size_t kReplySectionSize = 16;
// Bounds the recursion between CheckItem and ParseMessage, so that deeply nested input cannot
// exhaust the stack.
constexpr int kMaximumNesting = 32;
constexpr ssize_t kMaximumStreamSize = 16 * 1024 * 1024;

constexpr uint8 kMessageValid = 0x01;
constexpr uint8 kMessageHasTarget = 0x02;
constexpr uint8 kMessageHasReply = 0x04;

constexpr uint8 kFieldValid = 0x01;
constexpr uint8 kFieldMiniData = 0x02;
constexpr uint8 kFieldFixedSize = 0x04;
constexpr uint8 kFieldSingleItem = 0x08;

// The largest count or data size that fits the single byte of the mini form.
constexpr size_t kMiniLimit = 255;

// A pointer field is left out unless it was itself read from flattened data, where ParseField sets
// foreignPointer. The measuring and the writing pass must both ask this, or the size would not
// match the bytes.
bool
IsFlattened(const MessageField& field)
{
	return field.type != B_POINTER_TYPE || field.foreignPointer;
}


// One flag covers both numbers, so a field of 300 one-byte items needs the wide form for its count
// as well as its size.
bool
UsesMiniData(const MessageField& field, size_t dataSize)
{
	return dataSize <= kMiniLimit && field.Count() <= kMiniLimit;
}


// Has to match what WriteField emits, in the same order: flags, type, count, data size, name
// length, name, data. A single item with 4 bytes of data and a one-letter name takes 1 + 4 + 0 + 1
// + 1 + 1 + 4 = 12 bytes.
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


// Reverses each number within the item, not the item as a whole: a 16-byte rectangle is four
// groups of 4, which keep their places. An item whose size is no multiple of the width is left as
// it is.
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
	// The sum wraps modulo 2^32. For an empty message with a what of 0, the covered bytes are 12
	// 00 00 00 (size 18), four zeros and the flags byte 01, giving 0x12000000 + 0 + 1 =
	// 0x12000001.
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
		// Shifting puts the low byte first on any host, so integers written here need no swap on a
		// big-endian machine.
		for (int shift = 0; shift < 32; shift += 8)
			Byte(uint8(value >> shift));
	}

	void Bytes(const void* data, size_t length)
	{
		// An empty item may come with a null pointer, which memcpy must not be given even for zero
		// bytes.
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
		// Position never passes size, so this subtraction cannot wrap; comparing position + length
		// with size could overflow.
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

	// Unlike the reads, skipping past the end stops at the end instead of failing.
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
	// The length is tested first, as length - 1 would wrap for an empty item.
	if (type == B_STRING_TYPE && (length == 0 || data[length - 1] != '\0'))
		return B_BAD_DATA;
	if (type == B_MESSAGE_TYPE) {
		// The nested message is parsed just for its status; the fields found are thrown away and
		// the item stays as flat bytes.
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
		// ParseField has ruled out a count and a data size of 0, so this cannot divide by zero. A
		// count above the data size leaves a remainder and fails too, so items have at least one
		// byte: 12 bytes for 3 items give 4 each.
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

	// The stated count may be huge, but each round uses up at least the 4 bytes of a prefix, so
	// the loop fails once the block runs out.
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
	// The reads run in the order of the record, and the first failure stops the chain. With the
	// single-item flag no count is stored, and count keeps its 1.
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
	// Marks a pointer that came from flattened data, so that IsFlattened lets it be written out
	// again.
	field->foreignPointer = type == B_POINTER_TYPE;

	// Length prefixes follow the message's byte order like every integer.
	Reader data(block, dataSize, reader.Swapped());
	status_t status = ParseItems(data, dataSize, count, field);
	if (status != B_OK)
		return status;
	// ForEachItem goes on after a failure, so the test keeps the first error from being
	// overwritten by a later item.
	field->ForEachItem([&](char* item, size_t size) {
		if (status == B_OK)
			status = CheckItem(type, reinterpret_cast<const uint8*>(item), size, depth);
	});
	return status;
}


constexpr bool kHostIsBigEndian = std::endian::native == std::endian::big;


// On failure, what may already be set and fields may hold those parsed before the error, so the
// caller has to discard both.
status_t
ParseMessage(
        const uint8* bytes, size_t size, int depth, uint32* what, std::list<MessageField>* fields)
{
	if (depth > kMaximumNesting || size < kMinimumSize)
		return B_BAD_DATA;

	// The magic tells the byte order: read as little-endian it is either kMagic itself or kMagic
	// with its bytes reversed.
	uint32 magic = ReadLittle32(bytes);
	bool bigEndian;
	if (magic == kMagic)
		bigEndian = false;
	else if (Swap32(magic) == kMagic)
		bigEndian = true;
	else
		return B_BAD_DATA;

	// The four reads below take 4 + 4 + 4 + 1 = 13 bytes, and the size check above left at least
	// 14, so their results need no test.
	Reader header(bytes + 4, size - 4, bigEndian);
	uint32 checksum;
	uint32 flattenedSize;
	uint8 flags;
	header.Int32(&checksum);
	header.Int32(&flattenedSize);
	header.Int32(what);
	header.Byte(&flags);
	// The stated size may be smaller than the buffer; bytes after it are not looked at.
	if (flattenedSize < kMinimumSize || flattenedSize > size)
		return B_BAD_DATA;

	// The fields start at 17, 21 with a target, 33 with a reply, or 37 with both.
	size_t headerEnd = kHeaderSize;
	if ((flags & kMessageHasTarget) != 0)
		headerEnd += kTargetSectionSize;
	if ((flags & kMessageHasReply) != 0)
		headerEnd += kReplySectionSize;
	// The first test keeps the checksum within the message and leaves room for at least the end
	// marker. The sum starts at byte 8, after the magic and the checksum itself.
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
		// Field names are unique within a message; a repeated one makes the whole message
		// malformed.
		if (!names.insert(field.name).second)
			return B_BAD_DATA;
		// Swapping comes after the item checks. Nested messages have a swap width of 0 and stay
		// untouched, as they carry their own magic and byte order.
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
	// A single fixed-size item with little data gets all four bits: 0x01 + 0x02 + 0x04 + 0x08 =
	// 0x0F.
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
	// The length has one byte, so a name must not exceed kMaximumNameLength.
	writer.Byte(uint8(field.name.size()));
	writer.Bytes(field.name.data(), field.name.size());

	for (size_t i = 0; i < field.Count(); i++) {
		std::string_view item = field.Item(i);
		// The prefix states the length without padding; the zeros after the item fill up its
		// chunk.
		if (!field.fixedSize)
			writer.Int32(uint32(item.size()));
		if (kHostIsBigEndian) {
			// The field is const and must stay in host order, so a copy is swapped.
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

} // namespace


size_t
FlattenedMessageSize(const std::list<MessageField>& fields)
{
	size_t size = kHeaderSize + 1;
	for (const MessageField& field : fields) {
		if (IsFlattened(field))
			size += FieldRecordSize(field);
	}
	return size;
}


void
FlattenMessage(uint32 what, const std::list<MessageField>& fields, uint8* bytes)
{
	Writer writer(bytes);
	writer.Int32(kMagic);
	// Holds the checksum's place until the bytes it covers are written.
	writer.Int32(0);
	writer.Int32(uint32(FlattenedMessageSize(fields)));
	writer.Int32(what);
	writer.Byte(kMessageValid);
	for (const MessageField& field : fields) {
		if (IsFlattened(field))
			WriteField(writer, field);
	}
	writer.Byte(0);

	// Neither target nor reply is written, so the sum covers just the 9 header bytes from the size
	// to the flags.
	uint32 checksum = HeaderChecksum(bytes + 8, kHeaderSize - 8);
	Writer(bytes + 4).Int32(checksum);
}


status_t
UnflattenMessage(const uint8* bytes, size_t size, uint32* what, std::list<MessageField>* fields)
{
	return ParseMessage(bytes, size, 0, what, fields);
}


// Lets a caller reading from a stream learn how much to read before it has the body. Neither the
// checksum nor the fields are examined here; UnflattenMessage still has to do that.
status_t
StreamedMessageSize(const uint8* header, size_t* size)
{
	uint32 magic = ReadLittle32(header);
	uint32 stated = ReadLittle32(header + 8);
	if (magic != kMagic) {
		if (Swap32(magic) != kMagic)
			return B_BAD_DATA;
		stated = Swap32(stated);
	}
	// The upper limit, 16 MiB, keeps a bad header from making the caller allocate up to 4 GiB.
	if (stated < kMinimumSize || stated > uint32(kMaximumStreamSize))
		return B_BAD_DATA;
	*size = stated;
	return B_OK;
}


status_t
CheckNewItem(type_code type, const void* data, ssize_t numBytes)
{
	if (numBytes < 0 || (data == NULL && numBytes > 0))
		return B_BAD_VALUE;
	if (type == B_ANY_TYPE)
		return B_BAD_TYPE;
	// Depth 0 stands for the message that will hold the item, so a nested one is checked at depth
	// 1, just as when it is read back. An empty string item fails here, as it lacks its NUL.
	if (CheckItem(type, static_cast<const uint8*>(data), size_t(numBytes), 0) != B_OK)
		return B_BAD_VALUE;
	return B_OK;
}


// One-byte types and pointers are listed apart because SwapWidth gives 0 for them: their size is
// fixed, but their bytes are not swapped.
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

} // namespace BPrivate

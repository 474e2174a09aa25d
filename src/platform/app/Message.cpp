/*
 * Keeps typed values under names in memory and turns them into one flat block of bytes and back.
 * The typed Add and Replace calls convert their value to bytes and pass it to AddData or
 * ReplaceData, which check type and size. The typed Find calls go through FindData, which hands
 * out a pointer into the message's own storage. A nested message is stored as its flattened bytes,
 * so AddMessage and FindMessage rely on the same Flatten and Unflatten as the stream forms. Each
 * constructor sets data, so the methods use it without a null test.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include <DataIO.h>
#include <Entry.h>
#include <Message.h>

#include "MessageField.h"
#include "MessageFormat.h"

using BPrivate::CheckNewItem;
using BPrivate::HasNaturalSize;
using BPrivate::kHeaderSize;
using BPrivate::kMaximumNameLength;
using BPrivate::MessageField;


// A list node stays where it is while other fields come and go, so a MessageField pointer, or a
// name handed out by GetInfo, lasts until its own field is removed.
struct BMessage::Data {
	std::list<MessageField> fields;
	// Copied together with the fields, so a copy of a posted message carries the same time until
	// SetPostedAt changes it.
	bigtime_t posted = 0;

	MessageField* Find(const char* name);
};


// Linear search in the order the fields were added. NULL comes back both for a NULL name and for
// an unknown one, so callers that report the two differently test name themselves. AddData creates
// a field only when this finds none, which keeps one field per added name.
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


// Copying Data copies the bytes of each item, so the two messages share no storage and pointers
// found in one never reach into the other.
BMessage::BMessage(const BMessage& other)
    : what(other.what)
    , data(std::make_unique<Data>(*other.data))
{
}


// Defined here because unique_ptr needs the complete Data type to delete it, and the header only
// declares it.
BMessage::~BMessage() = default;


bigtime_t
BPrivate::PostedAt(const BMessage& message)
{
	return message.data->posted;
}


void
BPrivate::SetPostedAt(BMessage& message, bigtime_t when)
{
	message.data->posted = when;
}


BMessage&
BMessage::operator=(const BMessage& other)
{
	if (this != &other) {
		what = other.what;
		*data = *other.data;
	}
	return *this;
}


// On failure the outputs are set to 0, so a caller that looks only at the count sees no items.
// Either output may be NULL when it is not wanted.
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


// Walks the fields of a matching type; index counts only those. With fields a (int32), b (string)
// and c (int32), asking for B_INT32_TYPE at index 1 skips b and finds c, while index 2 gives
// B_BAD_INDEX. When nothing matches the result is B_BAD_TYPE, also for B_ANY_TYPE on an empty
// message. Outputs are left untouched on failure.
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
			// Points at the field's own name, not a copy: the caller must not free it, and writing
			// through it would rename the field.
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


// Counts fields, not items: one int32 field holding three values adds 1.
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


// Drops the fields but leaves what and the posted time as they are.
status_t
BMessage::MakeEmpty()
{
	data->fields.clear();
	return B_OK;
}


void
BMessage::Wipe()
{
	// The bytes must be overwritten before the list is cleared, since clearing only frees the
	// memory and leaves its contents behind.
	for (MessageField& field : data->fields)
		field.Wipe();
	data->fields.clear();
}


status_t
BMessage::RemoveName(const char* name)
{
	if (name == NULL)
		return B_BAD_VALUE;
	auto& fields = data->fields;
	// Searches by iterator instead of calling Find, as erase needs the position in the list.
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
	// Removing the last item removes the whole field, so no name is left with zero items and a
	// later AddData may reuse the name with another type.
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
		// Splits the type code into its four bytes, highest first, so 0x41424344 prints as 'ABCD'.
		char code[5] = { char(field.type >> 24), char(field.type >> 16), char(field.type >> 8),
			char(field.type), '\0' };
		for (size_t i = 0; i < field.Count(); i++) {
			// Copied because the view from Item carries no terminator of its own, while printf's
			// %s needs one.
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


// The first item fixes the field's type and its fixed or variable layout; for later items
// isFixedSize is ignored and the stored flag counts. After AddInt32("n", 1), a string added under
// "n" gives B_BAD_TYPE. Refused input leaves the message unchanged, because the checks come before
// the field is created or extended.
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
		MessageField& added = data->fields.emplace_back();
		added.name = name;
		added.type = type;
		// Must be set before Append, which picks the storage by this flag.
		added.fixedSize = isFixedSize;
		added.Append(item);
		return B_OK;
	}
	// A foreign pointer field takes no new items, as one field would then mix addresses of this
	// process with those of another.
	if (field->type != type || field->foreignPointer)
		return B_BAD_TYPE;
	// Items of a fixed field are found by multiplying the index by one common size, so an item of
	// a different length would shift those after it.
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
	// The terminating NUL is stored as part of the item, so "abc" takes 4 bytes and FindString can
	// return the stored bytes directly. Strings make a variable-size field, in which lengths may
	// differ.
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
	// Stored as one byte holding 0 or 1, so the item's size does not depend on sizeof(bool).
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


// Stores a flattened snapshot, so later changes to message do not show in the stored item and the
// caller keeps ownership. Pointer fields of message are not part of it.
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


// A reference is kept as its path, without the terminating null.
status_t
BMessage::AddRef(const char* name, const entry_ref* ref)
{
	if (ref == NULL || ref->path.IsEmpty())
		return B_BAD_VALUE;
	return AddData(name, B_REF_TYPE, ref->path.String(), ref->path.Length(), false);
}


// The pointer returned belongs to the message and ends with its item's removal or replacement. In
// a fixed-size field it may also go stale when another item is appended, since those items share
// one buffer that can move.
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
	// Copied bytewise because an item in the packed buffer need not be aligned for T. On any
	// failure value keeps what it held.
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
	// Any byte other than 0 reads as true, not just the 1 that AddBool writes.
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
	// Tested ahead of FindValue, which would otherwise return another process's address as if it
	// were usable here. HasPointer applies the same test, so the two agree.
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


status_t
BMessage::FindRef(const char* name, entry_ref* ref) const
{
	return FindRef(name, 0, ref);
}


status_t
BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const
{
	if (ref == NULL)
		return B_BAD_VALUE;
	const void* bytes;
	ssize_t size;
	status_t status = FindData(name, B_REF_TYPE, index, &bytes, &size);
	if (status != B_OK)
		return status;
	// The length is passed because AddRef stored the path without its NUL.
	ref->path.SetTo(static_cast<const char*>(bytes), static_cast<int32>(size));
	return B_OK;
}


// The result is "" both for a missing item and for a stored empty string; HasString tells them
// apart. The pointer belongs to the message.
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
	// For example, a lone fixed-size string of 3 bytes may become one of 6, but with a second
	// 3-byte item beside it the same call gives B_BAD_VALUE. Variable-size fields skip this test
	// and accept either length.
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
	size_t size = BPrivate::FlattenedMessageSize(data->fields);
	// The header stores the size as an int32.
	if (size > size_t(INT32_MAX))
		return B_NO_MEMORY;
	return ssize_t(size);
}


status_t
BMessage::Flatten(char* buffer, ssize_t size) const
{
	// Either a size or a negative error code, so the sign must be tested before the value is
	// compared with the buffer's size.
	ssize_t needed = FlattenedSize();
	if (needed < 0)
		return status_t(needed);
	if (buffer == NULL || size < needed)
		return B_BAD_VALUE;

	BPrivate::FlattenMessage(what, data->fields, reinterpret_cast<uint8*>(buffer));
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
	// A short write counts as failure and is not retried; the stream may then already hold part of
	// the message. The size output is set only on success.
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
	// FindMessage("m", &msg) called on msg itself passes bytes that live in its own fields, and
	// clearing those first would free the input while it is being read.
	std::list<MessageField> parsed;
	status_t status = B_BAD_VALUE;
	if (flatBuffer != NULL && size >= 0) {
		status = BPrivate::UnflattenMessage(
		        reinterpret_cast<const uint8*>(flatBuffer), size_t(size), &parsedWhat, &parsed);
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
	// Read may return fewer bytes than asked for: with length 60, a first read of 40 leaves 20 for
	// the next round.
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
	// Emptied up front, so each early return below leaves an empty message with what set to 0.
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
	size_t size;
	status = BPrivate::StreamedMessageSize(reinterpret_cast<const uint8*>(header), &size);
	if (status != B_OK)
		return status;

	std::vector<char> buffer(size);
	// The parser expects the whole message, so the header already read goes back in front. This
	// copy and the subtraction below need size to be at least kHeaderSize.
	memcpy(buffer.data(), header, sizeof(header));
	status = ReadFully(stream, buffer.data() + sizeof(header), size - sizeof(header));
	if (status != B_OK)
		return status;
	return Unflatten(buffer.data(), ssize_t(size));
}

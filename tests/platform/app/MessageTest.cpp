/*
 * Tests BMessage through its public calls and through exact flattened bytes. Small builders
 * assemble messages by hand: a field record goes through Framed, which adds header, checksum and
 * end marker, and the result goes to Unflatten directly or through ChunkedStream, which delivers
 * it in small pieces. The tests then look at fields, error codes and the bytes that Flatten writes
 * back, so reading and writing are checked against each other and against fixed byte arrays. Tests
 * that use sample files on disk find them through an environment variable and skip or leave them
 * out when the folder is absent. No state passes from one test to another.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <DataIO.h>
#include <Message.h>

#include "TestSupport.h"

namespace {

typedef std::vector<uint8> Bytes;

// The worked example: what 0, Account, Initialstatus, then three int32s.
const Bytes kExampleSettings = { 0x31, 0x42, 0x4f, 0x46, 0x01, 0x00, 0x00, 0x97, 0x97, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x0b, 0x52, 0x54, 0x53, 0x43, 0x18, 0x07, 0x41, 0x63, 0x63,
	0x6f, 0x75, 0x6e, 0x74, 0x11, 0x00, 0x00, 0x00, 0x75, 0x73, 0x65, 0x72, 0x40, 0x65, 0x78, 0x61,
	0x6d, 0x70, 0x6c, 0x65, 0x2e, 0x63, 0x6f, 0x6d, 0x00, 0x00, 0x00, 0x00, 0x0b, 0x52, 0x54, 0x53,
	0x43, 0x08, 0x0d, 0x49, 0x6e, 0x69, 0x74, 0x69, 0x61, 0x6c, 0x73, 0x74, 0x61, 0x74, 0x75, 0x73,
	0x04, 0x00, 0x00, 0x00, 0x4e, 0x4c, 0x4e, 0x00, 0x0f, 0x47, 0x4e, 0x4f, 0x4c, 0x04, 0x0b, 0x47,
	0x72, 0x6f, 0x75, 0x70, 0x6d, 0x65, 0x74, 0x68, 0x6f, 0x64, 0x02, 0x00, 0x00, 0x00, 0x0f, 0x47,
	0x4e, 0x4f, 0x4c, 0x04, 0x0a, 0x53, 0x6f, 0x72, 0x74, 0x6d, 0x65, 0x74, 0x68, 0x6f, 0x64, 0x03,
	0x00, 0x00, 0x00, 0x0f, 0x47, 0x4e, 0x4f, 0x4c, 0x04, 0x0d, 0x44, 0x69, 0x73, 0x70, 0x6c, 0x61,
	0x79, 0x6d, 0x65, 0x74, 0x68, 0x6f, 0x64, 0x01, 0x00, 0x00, 0x00, 0x00 };

// The same with "Password" = "secret" between Account and Initialstatus.
const Bytes kExampleWithPassword = { 0x31, 0x42, 0x4f, 0x46, 0x01, 0x00, 0x00, 0xb6, 0xb6, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x0b, 0x52, 0x54, 0x53, 0x43, 0x18, 0x07, 0x41, 0x63,
	0x63, 0x6f, 0x75, 0x6e, 0x74, 0x11, 0x00, 0x00, 0x00, 0x75, 0x73, 0x65, 0x72, 0x40, 0x65, 0x78,
	0x61, 0x6d, 0x70, 0x6c, 0x65, 0x2e, 0x63, 0x6f, 0x6d, 0x00, 0x00, 0x00, 0x00, 0x0b, 0x52, 0x54,
	0x53, 0x43, 0x10, 0x08, 0x50, 0x61, 0x73, 0x73, 0x77, 0x6f, 0x72, 0x64, 0x07, 0x00, 0x00, 0x00,
	0x73, 0x65, 0x63, 0x72, 0x65, 0x74, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0b, 0x52, 0x54, 0x53,
	0x43, 0x08, 0x0d, 0x49, 0x6e, 0x69, 0x74, 0x69, 0x61, 0x6c, 0x73, 0x74, 0x61, 0x74, 0x75, 0x73,
	0x04, 0x00, 0x00, 0x00, 0x4e, 0x4c, 0x4e, 0x00, 0x0f, 0x47, 0x4e, 0x4f, 0x4c, 0x04, 0x0b, 0x47,
	0x72, 0x6f, 0x75, 0x70, 0x6d, 0x65, 0x74, 0x68, 0x6f, 0x64, 0x02, 0x00, 0x00, 0x00, 0x0f, 0x47,
	0x4e, 0x4f, 0x4c, 0x04, 0x0a, 0x53, 0x6f, 0x72, 0x74, 0x6d, 0x65, 0x74, 0x68, 0x6f, 0x64, 0x03,
	0x00, 0x00, 0x00, 0x0f, 0x47, 0x4e, 0x4f, 0x4c, 0x04, 0x0d, 0x44, 0x69, 0x73, 0x70, 0x6c, 0x61,
	0x79, 0x6d, 0x65, 0x74, 0x68, 0x6f, 0x64, 0x01, 0x00, 0x00, 0x00, 0x00 };


// Sizes the buffer from FlattenedSize and passes that same size to Flatten, so the two calls have
// to agree. The check is an EXPECT because gtest's ASSERT macros return without a value and cannot
// be used in a function that returns one.
Bytes
Flattened(const BMessage& message)
{
	Bytes bytes(size_t(message.FlattenedSize()));
	EXPECT_EQ(message.Flatten(reinterpret_cast<char*>(bytes.data()), ssize_t(bytes.size())), B_OK);
	return bytes;
}


// Hands back the status unchecked, since many callers expect a failure.
status_t
Unflatten(BMessage* message, const Bytes& bytes)
{
	return message->Unflatten(reinterpret_cast<const char*>(bytes.data()), ssize_t(bytes.size()));
}


// Appends the lowest byte first by shifting, so the result does not depend on the byte order of
// the host: 18 becomes 12 00 00 00 in hex.
void
AppendLittle32(Bytes* bytes, uint32 value)
{
	for (int shift = 0; shift < 32; shift += 8)
		bytes->push_back(uint8(value >> shift));
}


// Frames field records as a little-endian message: the header with its size
// and checksum (bytes 8..16 summed as big-endian words), then the end marker.
Bytes
Framed(const Bytes& records, uint32 what = 0, bool endMarker = true)
{
	// The four zeros hold the place of the checksum, which can only be computed once size, what
	// and the byte at offset 16 are in the buffer.
	Bytes bytes = { 0x31, 0x42, 0x4f, 0x46, 0, 0, 0, 0 };
	// The stated size counts the whole message: 17 header bytes, the records and the end marker.
	// An empty message therefore states 18.
	uint32 size = uint32(17 + records.size() + (endMarker ? 1 : 0));
	AppendLittle32(&bytes, size);
	AppendLittle32(&bytes, what);
	bytes.push_back(0x01);
	bytes.insert(bytes.end(), records.begin(), records.end());
	if (endMarker)
		bytes.push_back(0x00);
	// Bytes is made of unsigned values, so widening a byte of 0x80 or more before the shift does
	// not smear sign bits over the others.
	auto big = [&](size_t at) {
		return (uint32(bytes[at]) << 24) | (uint32(bytes[at + 1]) << 16)
		        | (uint32(bytes[at + 2]) << 8) | bytes[at + 3];
	};
	// For an empty message with what 0 this is 0x12000000 + 0 + 1 = 0x12000001, stored below as 01
	// 00 00 12. A size byte at offset 8 thus weighs on the top byte of the checksum, at offset 7,
	// and the byte at offset 11 on the one at offset 4. The tests that patch a size by hand rely
	// on this.
	uint32 checksum = big(8) + big(12) + bytes[16];
	for (int i = 0; i < 4; i++)
		bytes[4 + i] = uint8(checksum >> (8 * i));
	return bytes;
}


// A single-item nested message field named "m", mini when it fits a byte.
Bytes
NestedRecord(const Bytes& nested)
{
	// A variable-size item is a four-byte length plus its data, rounded up to a multiple of 8. An
	// 18-byte nested message needs 22 bytes and so takes a chunk of 24.
	size_t chunk = (4 + nested.size() + 7) / 8 * 8;
	Bytes record;
	if (chunk <= 255) {
		// Flag bits as the records here use them: 1 valid, 2 mini, 4 fixed size, 8 single item.
		// 0x0b is a valid, mini, single item of variable size, so no item count follows.
		record = { 0x0b, 0x47, 0x47, 0x53, 0x4d, uint8(chunk) };
	} else {
		// Without the mini bit the data size takes four bytes instead of one.
		record = { 0x09, 0x47, 0x47, 0x53, 0x4d };
		AppendLittle32(&record, uint32(chunk));
	}
	record.push_back(1);
	record.push_back('m');
	// The item length is the real one, without padding; only the chunk size above includes the
	// padding.
	AppendLittle32(&record, uint32(nested.size()));
	record.insert(record.end(), nested.begin(), nested.end());
	// Fills the chunk with zeros: 24 - 4 - 18 leaves 2 for an empty nested message.
	record.resize(record.size() + chunk - 4 - nested.size(), 0);
	return record;
}


// Wraps an empty message depth times, so depth 0 is just the empty message. Each wrap adds 32
// bytes while the mini form lasts (18, 50, 82 and so on); the ninth needs a chunk of 280 and is
// the first to take the four-byte size, so deep chains cover both record forms.
Bytes
NestedChain(int depth)
{
	Bytes message = Framed({});
	for (int i = 0; i < depth; i++)
		message = Framed(NestedRecord(message));
	return message;
}


// Compares what, field order, types and every item's bytes.
void
ExpectSameContent(const BMessage& a, const BMessage& b)
{
	EXPECT_EQ(a.what, b.what);
	// Comparing the counts first catches extra fields in b, which the loop over a would not
	// notice. A failing ASSERT leaves only this helper; the calling test runs on.
	ASSERT_EQ(a.CountNames(B_ANY_TYPE), b.CountNames(B_ANY_TYPE));
	char* name;
	type_code type;
	int32 count;
	// GetInfo with B_ANY_TYPE walks the fields by position and ends the loop with an error once
	// the index is past the last one.
	for (int32 i = 0; a.GetInfo(B_ANY_TYPE, i, &name, &type, &count) == B_OK; i++) {
		SCOPED_TRACE(name);
		char* otherName;
		type_code otherType;
		int32 otherCount;
		ASSERT_EQ(b.GetInfo(B_ANY_TYPE, i, &otherName, &otherType, &otherCount), B_OK);
		EXPECT_STREQ(name, otherName);
		EXPECT_EQ(type, otherType);
		ASSERT_EQ(count, otherCount);
		for (int32 item = 0; item < count; item++) {
			const void* bytes;
			const void* otherBytes;
			ssize_t size;
			ssize_t otherSize;
			ASSERT_EQ(a.FindData(name, type, item, &bytes, &size), B_OK);
			ASSERT_EQ(b.FindData(name, type, item, &otherBytes, &otherSize), B_OK);
			// The sizes must match before memcmp, which reads size bytes from both items.
			ASSERT_EQ(size, otherSize);
			EXPECT_EQ(memcmp(bytes, otherBytes, size_t(size)), 0);
		}
	}
}


// Hands out its bytes a few at a time, as a pipe or socket may, and counts
// the writes it is given.
class ChunkedStream : public BDataIO {
public:
	// The bytes given here are only for reading; writes collect separately in written, so a stream
	// made without arguments serves as a pure output.
	explicit ChunkedStream(Bytes bytes = {}, size_t chunk = 3)
	    : bytes(std::move(bytes))
	    , chunk(chunk)
	{
	}

	ssize_t Read(void* buffer, size_t size) override
	{
		// The smallest of the request, the chunk limit and what is left. Position never passes the
		// end, so the subtraction cannot wrap, and at the end the result is 0, which the reader
		// sees as end of data.
		size_t length = std::min({ size, chunk, bytes.size() - position });
		std::copy_n(bytes.begin() + ssize_t(position), length, static_cast<uint8*>(buffer));
		position += length;
		return ssize_t(length);
	}

	ssize_t Write(const void* buffer, size_t size) override
	{
		// Counts calls rather than bytes, so a test can tell a single write from several that add
		// up to the same data.
		writes++;
		const uint8* data = static_cast<const uint8*>(buffer);
		written.insert(written.end(), data, data + size);
		return ssize_t(size);
	}

	Bytes bytes;
	size_t chunk;
	size_t position = 0;
	Bytes written;
	int writes = 0;
};


// Returns an empty path when the variable is not set; callers test for that before touching the
// folder.
std::filesystem::path
FixtureFolder()
{
	const char* source = getenv("CHIRPA_SOURCE_DIR");
	if (source == NULL)
		return {};
	return std::filesystem::path(source) / ".." / "shared" / "fixtures" / "r5";
}


Bytes
ReadBytes(const std::filesystem::path& path)
{
	std::string text = ReadFile(path.string());
	return Bytes(text.begin(), text.end());
}

} // namespace


// Adds every kind of field to one message, flattens it, reads it into a second message and
// compares values there. The final comparison flattens that copy again, so anything lost or
// reordered on reading shows up as differing bytes.
TEST(Message, EveryFieldKindSurvivesAFlattenRoundTrip)
{
	BMessage inner('innr');
	inner.AddString("deep", "value");
	BMessage nested('nest');
	nested.AddInt32("level", 1);
	nested.AddMessage("inner", &inner);
	const uint8 raw[] = { 0, 1, 2, 0xff, 0x80 };
	int local = 0;

	BMessage message('okok');
	ASSERT_EQ(message.AddString("string", "first"), B_OK);
	ASSERT_EQ(message.AddString("string", BString("second, with ünïcode")), B_OK);
	ASSERT_EQ(message.AddString("empty", ""), B_OK);
	ASSERT_EQ(message.AddInt8("int8", -8), B_OK);
	ASSERT_EQ(message.AddInt16("int16", -1600), B_OK);
	ASSERT_EQ(message.AddInt32("int32", -320000), B_OK);
	ASSERT_EQ(message.AddInt32("int32", 7), B_OK);
	ASSERT_EQ(message.AddInt64("int64", -6400000000LL), B_OK);
	ASSERT_EQ(message.AddBool("bool", true), B_OK);
	ASSERT_EQ(message.AddBool("bool", false), B_OK);
	ASSERT_EQ(message.AddFloat("float", 1.5f), B_OK);
	ASSERT_EQ(message.AddDouble("double", -2.25e100), B_OK);
	ASSERT_EQ(message.AddPointer("pointer", &local), B_OK);
	ASSERT_EQ(message.AddMessage("message", &nested), B_OK);
	ASSERT_EQ(message.AddData("fixed raw", B_RAW_TYPE, raw, sizeof(raw)), B_OK);
	ASSERT_EQ(message.AddData("variable raw", B_RAW_TYPE, raw, 3, false), B_OK);
	// A zero-length item is allowed only because the field is added as variable size (the last
	// argument is false); the same call with true is refused in BadArgumentsAreRefused.
	ASSERT_EQ(message.AddData("variable raw", B_RAW_TYPE, raw, 0, false), B_OK);
	// With its NUL and length prefix this item takes 301 + 4 = 305 bytes, padded to 312, so it has
	// to use the four-byte data size.
	std::string big(300, 'x');
	ASSERT_EQ(message.AddString("big", big.c_str()), B_OK);

	Bytes flat = Flattened(message);
	EXPECT_EQ(ssize_t(flat.size()), message.FlattenedSize());
	BMessage copy;
	ASSERT_EQ(Unflatten(&copy, flat), B_OK);

	EXPECT_EQ(copy.what, uint32('okok'));
	EXPECT_STREQ(copy.FindString("string", 0), "first");
	EXPECT_STREQ(copy.FindString("string", 1), "second, with ünïcode");
	EXPECT_STREQ(copy.FindString("empty"), "");
	EXPECT_TRUE(copy.HasString("empty"));
	EXPECT_EQ(copy.FindString("big"), big);
	int8 int8Value;
	int16 int16Value;
	int32 int32Value;
	int64 int64Value;
	bool boolValue;
	float floatValue;
	double doubleValue;
	ASSERT_EQ(copy.FindInt8("int8", &int8Value), B_OK);
	EXPECT_EQ(int8Value, -8);
	ASSERT_EQ(copy.FindInt16("int16", &int16Value), B_OK);
	EXPECT_EQ(int16Value, -1600);
	ASSERT_EQ(copy.FindInt32("int32", 1, &int32Value), B_OK);
	EXPECT_EQ(int32Value, 7);
	EXPECT_EQ(copy.GetInt32("int32", 0), -320000);
	ASSERT_EQ(copy.FindInt64("int64", &int64Value), B_OK);
	EXPECT_EQ(int64Value, -6400000000LL);
	ASSERT_EQ(copy.FindBool("bool", 0, &boolValue), B_OK);
	EXPECT_TRUE(boolValue);
	ASSERT_EQ(copy.FindBool("bool", 1, &boolValue), B_OK);
	EXPECT_FALSE(boolValue);
	ASSERT_EQ(copy.FindFloat("float", &floatValue), B_OK);
	EXPECT_EQ(floatValue, 1.5f);
	ASSERT_EQ(copy.FindDouble("double", &doubleValue), B_OK);
	EXPECT_EQ(doubleValue, -2.25e100);

	// Pointers are only meaningful inside this process.
	EXPECT_FALSE(copy.HasPointer("pointer"));
	// Only the pointer field is missing from the copy.
	EXPECT_EQ(copy.CountNames(B_ANY_TYPE), message.CountNames(B_ANY_TYPE) - 1);

	BMessage nestedCopy;
	BMessage innerCopy;
	// Reads the nested message out as a message of its own, which can then be searched for the one
	// inside it.
	ASSERT_EQ(copy.FindMessage("message", &nestedCopy), B_OK);
	EXPECT_EQ(nestedCopy.what, uint32('nest'));
	EXPECT_EQ(nestedCopy.GetInt32("level", 0), 1);
	ASSERT_EQ(nestedCopy.FindMessage("inner", &innerCopy), B_OK);
	EXPECT_STREQ(innerCopy.FindString("deep"), "value");

	const void* bytes;
	ssize_t size;
	ASSERT_EQ(copy.FindData("fixed raw", B_RAW_TYPE, &bytes, &size), B_OK);
	ASSERT_EQ(size, ssize_t(sizeof(raw)));
	EXPECT_EQ(memcmp(bytes, raw, sizeof(raw)), 0);
	ASSERT_EQ(copy.FindData("variable raw", B_RAW_TYPE, 1, &bytes, &size), B_OK);
	EXPECT_EQ(size, 0);

	// The pointer was already left out of flat, so the copy has to give exactly the same bytes.
	EXPECT_EQ(Flattened(copy), flat);
}


TEST(Message, FieldsKeepInsertionOrderAndTheirTypes)
{
	BMessage message;
	message.AddInt32("b", 1);
	message.AddString("a", "x");
	// Joins the existing "b" field as its second item instead of making a new field after "a".
	message.AddInt32("b", 2);
	message.AddPointer("p", &message);

	char* name;
	type_code type;
	int32 count;
	ASSERT_EQ(message.GetInfo(B_ANY_TYPE, 0, &name, &type, &count), B_OK);
	EXPECT_STREQ(name, "b");
	EXPECT_EQ(type, type_code(B_INT32_TYPE));
	EXPECT_EQ(count, 2);
	// The index counts only fields of the requested type: "a" is second in the message but number
	// 0 among strings.
	ASSERT_EQ(message.GetInfo(B_STRING_TYPE, 0, &name, &type), B_OK);
	EXPECT_STREQ(name, "a");
	// Two different errors: a type that is present but has too few fields gives B_BAD_INDEX, a
	// type no field has gives B_BAD_TYPE.
	EXPECT_EQ(message.GetInfo(B_STRING_TYPE, 1, &name, &type), B_BAD_INDEX);
	EXPECT_EQ(message.GetInfo(B_DOUBLE_TYPE, 0, &name, &type), B_BAD_TYPE);
	EXPECT_EQ(message.GetInfo("missing", &type, &count), B_NAME_NOT_FOUND);
	// Counts names, not items: "b", "a" and "p" hold four items between them.
	EXPECT_EQ(message.CountNames(B_ANY_TYPE), 3);
	EXPECT_EQ(message.CountNames(B_INT32_TYPE), 1);

	// A name keeps the type it was first added with.
	EXPECT_EQ(message.AddString("b", "text"), B_BAD_TYPE);
	EXPECT_EQ(message.AddBool("a", true), B_BAD_TYPE);
	EXPECT_EQ(message.ReplaceInt32("a", 5), B_BAD_TYPE);
	int32 value;
	EXPECT_EQ(message.FindInt32("a", &value), B_BAD_TYPE);
	EXPECT_EQ(message.FindInt32("b", 2, &value), B_BAD_INDEX);
	EXPECT_EQ(message.FindInt32("c", &value), B_NAME_NOT_FOUND);

	void* pointer = NULL;
	ASSERT_EQ(message.FindPointer("p", &pointer), B_OK);
	EXPECT_EQ(pointer, &message);
	EXPECT_EQ(message.ReplacePointer("p", &value), B_OK);
	ASSERT_EQ(message.FindPointer("p", &pointer), B_OK);
	EXPECT_EQ(pointer, &value);
}


TEST(Message, ReplaceRemoveAndHasWorkOnItems)
{
	BMessage message;
	message.AddString("s", "one");
	message.AddString("s", "two");
	message.AddInt32("n", 4);
	message.AddBool("flag", false);

	// Without an index the first item is replaced. The new string is longer than the old one, and
	// the second item must survive that.
	EXPECT_EQ(message.ReplaceString("s", "a much longer first string"), B_OK);
	EXPECT_STREQ(message.FindString("s", 0), "a much longer first string");
	EXPECT_STREQ(message.FindString("s", 1), "two");
	EXPECT_EQ(message.ReplaceInt32("n", 9), B_OK);
	EXPECT_EQ(message.GetInt32("n", 0), 9);
	EXPECT_EQ(message.ReplaceBool("flag", true), B_OK);
	EXPECT_EQ(message.ReplaceString("missing", "x"), B_NAME_NOT_FOUND);
	int64 wide = 1;
	// Eight bytes offered for a field whose items are four bytes each; a fixed item size cannot be
	// changed by a replace.
	EXPECT_EQ(message.ReplaceData("n", B_INT32_TYPE, 0, &wide, sizeof(wide)), B_BAD_VALUE);
	EXPECT_EQ(message.ReplaceData("s", B_STRING_TYPE, 2, "x", 2), B_BAD_INDEX);

	EXPECT_TRUE(message.HasString("s", 1));
	EXPECT_FALSE(message.HasString("s", 2));
	EXPECT_FALSE(message.HasInt32("s"));
	EXPECT_TRUE(message.HasData("s", B_ANY_TYPE));
	EXPECT_TRUE(message.HasBool("flag"));

	// Later items move down, so "two" becomes item 0 and the same index is removed again below.
	EXPECT_EQ(message.RemoveData("s", 0), B_OK);
	EXPECT_STREQ(message.FindString("s"), "two");
	EXPECT_EQ(message.RemoveData("s", 0), B_OK);
	EXPECT_FALSE(message.HasString("s"));
	EXPECT_EQ(message.RemoveName("n"), B_OK);
	EXPECT_EQ(message.RemoveName("n"), B_NAME_NOT_FOUND);
	// The "flag" field is still there.
	EXPECT_FALSE(message.IsEmpty());
	message.what = 'keep';
	EXPECT_EQ(message.MakeEmpty(), B_OK);
	EXPECT_TRUE(message.IsEmpty());
	// MakeEmpty drops the fields but keeps what, unlike a failed Unflatten, which also resets what
	// to 0.
	EXPECT_EQ(message.what, uint32('keep'));
}


TEST(Message, BadArgumentsAreRefused)
{
	BMessage message;
	// One character too many: a record stores the length of the name in a single byte, so 255 is
	// the most it can state.
	std::string longName(256, 'n');
	const char noNul[] = { 'a', 'b' };
	BMessage* noMessage = NULL;
	const char notAMessage[] = "not a message";
	EXPECT_EQ(message.AddInt32(NULL, 1), B_BAD_VALUE);
	EXPECT_EQ(message.AddInt32(longName.c_str(), 1), B_BAD_VALUE);
	// The cast picks the overload that takes a C string.
	EXPECT_EQ(message.AddString("s", static_cast<const char*>(NULL)), B_BAD_VALUE);
	// String data has to end in a NUL, also when it comes in through AddData.
	EXPECT_EQ(message.AddData("s", B_STRING_TYPE, noNul, sizeof(noNul)), B_BAD_VALUE);
	// Data added as a message is checked when it is added, not only when it is read back.
	EXPECT_EQ(message.AddData("m", B_MESSAGE_TYPE, notAMessage, sizeof(notAMessage)), B_BAD_VALUE);
	EXPECT_EQ(message.AddMessage("m", noMessage), B_BAD_VALUE);
	EXPECT_EQ(message.AddData("r", B_RAW_TYPE, "", 0, true), B_BAD_VALUE);
	EXPECT_EQ(message.AddData("r", B_RAW_TYPE, NULL, 4), B_BAD_VALUE);
	// A refused add must not leave an empty field behind under its name.
	EXPECT_TRUE(message.IsEmpty());

	// Every item of a fixed-size field has the same size.
	ASSERT_EQ(message.AddData("r", B_RAW_TYPE, "abcd", 4), B_OK);
	EXPECT_EQ(message.AddData("r", B_RAW_TYPE, "abc", 3), B_BAD_VALUE);
}


// FindString hands out a pointer into the message's own storage, so callers may hold it while they
// keep adding. The short form that returns the string directly gives "" on failure, while the
// forms with an output argument report an error code.
TEST(Message, FindStringPointsIntoTheMessageAndDefaultsToEmpty)
{
	BMessage message;
	message.AddString("s", "short");
	const char* first;
	ASSERT_EQ(message.FindString("s", &first), B_OK);
	// Adding more items and fields keeps earlier strings where they are.
	for (int i = 0; i < 100; i++) {
		message.AddString("s", "another");
		message.AddInt32(("n" + std::to_string(i)).c_str(), i);
	}
	EXPECT_STREQ(first, "short");
	// Compares the two addresses, not the text, to show that the item itself has not moved.
	EXPECT_EQ(message.FindString("s", 0), first);

	message.AddInt32("number", 3);
	// The three ways a lookup fails: no such name, a field of another type, and an index past the
	// 101 items of "s".
	EXPECT_STREQ(message.FindString("missing"), "");
	EXPECT_STREQ(message.FindString("number"), "");
	EXPECT_STREQ(message.FindString("s", 1000), "");
	BString text("old");
	EXPECT_EQ(message.FindString("missing", &text), B_NAME_NOT_FOUND);
	ASSERT_EQ(message.FindString("s", 1, &text), B_OK);
	EXPECT_EQ(text, "another");
	EXPECT_EQ(message.GetInt32("missing", -5), -5);
}


TEST(Message, CopiesAreDeep)
{
	BMessage original('orig');
	original.AddString("s", "value");
	original.AddInt32("n", 1);

	BMessage copy(original);
	copy.ReplaceString("s", "changed");
	copy.AddInt32("n", 2);
	EXPECT_STREQ(original.FindString("s"), "value");
	EXPECT_FALSE(original.HasInt32("n", 1));

	BMessage assigned;
	// A field that exists only in the target, to show that assignment replaces the content rather
	// than merging into it.
	assigned.AddBool("old", true);
	assigned = copy;
	// Emptying the source after the assignment would damage the target if the two shared storage.
	copy.MakeEmpty();
	EXPECT_EQ(assigned.what, uint32('orig'));
	EXPECT_FALSE(assigned.HasBool("old"));
	EXPECT_STREQ(assigned.FindString("s"), "changed");
	EXPECT_TRUE(assigned.HasInt32("n", 1));
	// Self-assignment would lose the fields if the target were cleared before the source was
	// copied.
	assigned = assigned;
	EXPECT_STREQ(assigned.FindString("s"), "changed");
}


// Builds the same fields as the byte arrays at the top and compares in both directions. The first
// array is 151 bytes: 17 for the header, 38 for Account, 28 for Initialstatus, 22, 21 and 24 for
// the three integers, and 1 for the end marker. The Password record adds 31, which gives 182.
TEST(Message, WorkedExamplesAreWrittenAndReadByteForByte)
{
	struct Case {
		const char* name;
		bool withPassword;
		const Bytes& bytes;
	} cases[] = {
		{ "settings", false, kExampleSettings },
		{ "settings with password", true, kExampleWithPassword },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		BMessage message(0);
		message.AddString("Account", "user@example.com");
		if (c.withPassword)
			message.AddString("Password", "secret");
		message.AddString("Initialstatus", "NLN");
		message.AddInt32("Groupmethod", 2);
		message.AddInt32("Sortmethod", 3);
		message.AddInt32("Displaymethod", 1);
		EXPECT_EQ(message.FlattenedSize(), ssize_t(c.bytes.size()));
		EXPECT_EQ(Flattened(message), c.bytes);

		// Starts with another what, so that the 0 checked below must come from the bytes.
		BMessage read(1234);
		ASSERT_EQ(Unflatten(&read, c.bytes), B_OK);
		EXPECT_EQ(read.what, 0u);
		EXPECT_STREQ(read.FindString("Account"), "user@example.com");
		EXPECT_STREQ(read.FindString("Password"), c.withPassword ? "secret" : "");
		EXPECT_STREQ(read.FindString("Initialstatus"), "NLN");
		EXPECT_EQ(read.GetInt32("Groupmethod", 0), 2);
		EXPECT_EQ(read.GetInt32("Sortmethod", 0), 3);
		EXPECT_EQ(read.GetInt32("Displaymethod", 0), 1);
		EXPECT_EQ(Flattened(read), c.bytes);
	}
}


TEST(Message, MultiItemAndLargeFieldsUseTheR5Forms)
{
	BMessage message;
	message.AddInt32("n", 1);
	message.AddInt32("n", 2);
	// Two int32 items: valid+mini+fixed, a count byte, 8 data bytes.
	EXPECT_EQ(Flattened(message),
	        Framed({ 0x07, 0x47, 0x4e, 0x4f, 0x4c, 0x02, 0x08, 0x01, 'n', 1, 0, 0, 0, 2, 0, 0,
	                0 }));

	// 256 bytes of data no longer fit the one-byte size: int32 size, no mini flag.
	BMessage large;
	Bytes raw(256, 0xab);
	large.AddData("r", B_RAW_TYPE, raw.data(), ssize_t(raw.size()));
	// 0x0d is valid, fixed size and single item. The size 256 follows as 00 01 00 00, then the
	// one-byte name length and the name.
	Bytes record = { 0x0d, 0x54, 0x57, 0x41, 0x52, 0x00, 0x01, 0x00, 0x00, 0x01, 'r' };
	// Fixed-size data has neither a length prefix nor padding, so the 256 bytes follow the name
	// directly.
	record.resize(record.size() + raw.size(), 0xab);
	EXPECT_EQ(Flattened(large), Framed(record));
}


TEST(Message, ReadsBigEndianMessages)
{
	// A message as a big-endian machine writes it: what 'okok', an int32 and a
	// string; integers and length prefixes swapped, string bytes not.
	const Bytes bigEndian = { 0x46, 0x4f, 0x42, 0x31, 0x6f, 0x6b, 0x6f, 0x9a, 0x00, 0x00, 0x00,
		0x2e, 0x6f, 0x6b, 0x6f, 0x6b, 0x01, 0x0f, 0x4c, 0x4f, 0x4e, 0x47, 0x04, 0x01, 'n', 0x00,
		0x00, 0x01, 0x2a, 0x0b, 0x43, 0x53, 0x54, 0x52, 0x08, 0x01, 's', 0x00, 0x00, 0x00, 0x03,
		'a', 'b', 0x00, 0x00, 0x00 };
	BMessage message;
	// The checksum is the same sum of big-endian words as in little-endian messages; only its
	// storage differs. Here it is 0x2e + 0x6f6b6f6b + 1 = 0x6f6b6f9a.
	ASSERT_EQ(Unflatten(&message, bigEndian), B_OK);
	EXPECT_EQ(message.what, uint32('okok'));
	EXPECT_EQ(message.GetInt32("n", 0), 0x12a);
	EXPECT_STREQ(message.FindString("s"), "ab");

	// Written back in the x86 order.
	BMessage expected('okok');
	expected.AddInt32("n", 0x12a);
	expected.AddString("s", "ab");
	EXPECT_EQ(Flattened(message), Flattened(expected));
}


TEST(Message, UnknownTypesAndForeignLayoutsAreKeptAsRawBytes)
{
	// An unknown type in a variable-size field, and a string field flagged
	// fixed-size the way some later writers produced it.
	const Bytes unknown = Framed(
	        { 0x0b, 'z', 'y', 'x', 'w', 0x08, 0x01, 'u', 0x03, 0x00, 0x00, 0x00, 0xde, 0xad, 0xbe,
	                0x00, 0x0f, 0x52, 0x54, 0x53, 0x43, 0x03, 0x01, 'f', 'h', 'i', 0x00 });
	BMessage message;
	ASSERT_EQ(Unflatten(&message, unknown), B_OK);
	type_code type;
	// Type codes are stored as little-endian integers, so the bytes z, y, x, w read as 'wxyz'.
	ASSERT_EQ(message.GetInfo("u", &type), B_OK);
	EXPECT_EQ(type, type_code('wxyz'));
	EXPECT_STREQ(message.FindString("f"), "hi");
	// The field "f" keeps its fixed-size flag when written back, although a string added here
	// would be written as variable size.
	EXPECT_EQ(Flattened(message), unknown);
	// The new string takes 7 bytes where the fixed item had 3, and the replace still has to work
	// for a string field.
	EXPECT_EQ(message.ReplaceString("f", "longer"), B_OK);
	EXPECT_STREQ(message.FindString("f"), "longer");

	// A pointer read from a file is another process's address: kept, never
	// handed out.
	const Bytes pointer = Framed({ 0x0f, 0x52, 0x54, 0x4e, 0x50, 0x04, 0x01, 'p', 1, 2, 3, 4 });
	// Reads into the message used above; Unflatten replaces whatever it held.
	ASSERT_EQ(Unflatten(&message, pointer), B_OK);
	void* address = NULL;
	EXPECT_FALSE(message.HasPointer("p"));
	EXPECT_NE(message.FindPointer("p", &address), B_OK);
	EXPECT_EQ(address, nullptr);
	// The name is taken by the foreign field, so this process cannot add its own pointer under it.
	EXPECT_EQ(message.AddPointer("p", &address), B_BAD_TYPE);
	// The foreign pointer is written back byte for byte, whereas a pointer added in this process
	// is left out on flattening.
	EXPECT_EQ(Flattened(message), pointer);
}


// Each case breaks one rule of the format and leaves the rest valid, so that it is refused for the
// reason in its name. To keep that true, a new case needs a correct checksum and stated size
// unless those are what it tests; Framed supplies both.
TEST(Message, MalformedInputFailsAndLeavesTheMessageEmpty)
{
	Bytes badMagic = kExampleSettings;
	badMagic[0] = 'X';
	Bytes badChecksum = kExampleSettings;
	badChecksum[4] ^= 1;
	Bytes sizePastEnd = Framed({});
	// One more than the 18 bytes present. Offset 8 is the top byte of a checksummed word, so
	// adding 1 to the top byte of the stored checksum, at offset 7, keeps the sum right and leaves
	// the size as the only error.
	sizePastEnd[8] = 19;
	sizePastEnd[7] += 1;
	Bytes tooSmall = Framed({});
	// 17 bytes cover the header but leave no room for the end marker. The checksum is lowered to
	// match.
	tooSmall[8] = 17;
	tooSmall[7] -= 1;

	// Some limits the record cases touch: a string's length includes its NUL, so a length of 0 is
	// invalid even for an empty string; 5 data bytes cannot be split over 2 fixed-size items; and
	// in the case with too many items, the first takes 4 + 2 bytes plus 2 of padding, which uses
	// up the 8-byte block before the second.
	struct Case {
		const char* name;
		Bytes bytes;
	} cases[] = {
		{ "bad magic", badMagic },
		{ "checksum mismatch", badChecksum },
		{ "stated size past the end", sizePastEnd },
		{ "stated size below the header", tooSmall },
		{ "no end marker",
		        Framed({ 0x0f, 0x47, 0x4e, 0x4f, 0x4c, 0x04, 0x01, 'n', 1, 0, 0, 0 }, 0, false) },
		{ "data size past the end",
		        Framed({ 0x0f, 0x47, 0x4e, 0x4f, 0x4c, 0x40, 0x01, 'n', 1, 0 }) },
		{ "name past the end", Framed({ 0x0f, 0x47, 0x4e, 0x4f, 0x4c, 0x04, 0x40, 'n' }) },
		{ "negative data size",
		        Framed({ 0x09, 0x52, 0x54, 0x53, 0x43, 0xff, 0xff, 0xff, 0xff, 0x01, 's' }) },
		{ "data size of zero", Framed({ 0x0f, 0x47, 0x4e, 0x4f, 0x4c, 0x00, 0x01, 'n' }) },
		{ "count of zero",
		        Framed({ 0x07, 0x47, 0x4e, 0x4f, 0x4c, 0x00, 0x04, 0x01, 'n', 1, 0, 0, 0 }) },
		{ "fixed size that does not divide",
		        Framed({ 0x07, 0x47, 0x4e, 0x4f, 0x4c, 0x02, 0x05, 0x01, 'n', 1, 2, 3, 4, 5 }) },
		{ "string item without its NUL",
		        Framed({ 0x0b, 0x52, 0x54, 0x53, 0x43, 0x08, 0x01, 's', 0x04, 0x00, 0x00, 0x00, 'a',
		                'b', 'c', 'd' }) },
		{ "empty string item",
		        Framed({ 0x0b, 0x52, 0x54, 0x53, 0x43, 0x08, 0x01, 's', 0x00, 0x00, 0x00, 0x00, 0,
		                0, 0, 0 }) },
		{ "item length past its block",
		        Framed({ 0x0b, 0x52, 0x54, 0x53, 0x43, 0x08, 0x01, 's', 0x10, 0x00, 0x00, 0x00, 'a',
		                'b', 'c', 0 }) },
		{ "negative item length",
		        Framed({ 0x0b, 0x52, 0x54, 0x53, 0x43, 0x08, 0x01, 's', 0xff, 0xff, 0xff, 0xff, 'a',
		                'b', 'c', 0 }) },
		{ "more items than the block holds",
		        Framed({ 0x03, 0x52, 0x54, 0x53, 0x43, 0x02, 0x08, 0x01, 's', 0x02, 0x00, 0x00,
		                0x00, 'a', 0, 0, 0 }) },
		{ "a name given twice",
		        Framed({ 0x0f, 0x47, 0x4e, 0x4f, 0x4c, 0x04, 0x01, 'n', 1, 0, 0, 0, 0x0f, 0x47,
		                0x4e, 0x4f, 0x4c, 0x04, 0x01, 'n', 2, 0, 0, 0 }) },
		{ "malformed nested message",
		        Framed(NestedRecord(Framed({ 0x0f, 0x47, 0x4e, 0x4f, 0x4c, 0x00, 0x01, 'n' }))) },
		{ "nesting too deep", NestedChain(33) },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// Begins with a what and a field, so the checks below show that a failed read clears old
		// content too.
		BMessage message('full');
		message.AddString("left", "over");
		EXPECT_NE(Unflatten(&message, c.bytes), B_OK);
		EXPECT_TRUE(message.IsEmpty());
		EXPECT_EQ(message.what, 0u);
	}

	// The other side of the nesting limit: 32 wraps are read, 33 are refused.
	BMessage deepest;
	EXPECT_EQ(Unflatten(&deepest, NestedChain(32)), B_OK);
}


TEST(Message, EveryTruncationOfAMessageFails)
{
	// Tries lengths 0 to 150; the full 151 bytes are left out because they are valid. Each cut is
	// read from memory and from a stream, as the two find the end of the data in different ways.
	for (size_t length = 0; length < kExampleSettings.size(); length++) {
		SCOPED_TRACE(length);
		Bytes cut(kExampleSettings.begin(), kExampleSettings.begin() + ssize_t(length));
		BMessage message;
		EXPECT_NE(Unflatten(&message, cut), B_OK);
		ChunkedStream stream(cut);
		EXPECT_NE(message.Unflatten(&stream), B_OK);
		EXPECT_TRUE(message.IsEmpty());
	}
}


TEST(Message, StreamsAreReadByTheStatedSizeAndWrittenInOneWrite)
{
	BMessage first;
	first.AddString("Account", "someone@example.com");
	BMessage second('twoo');
	second.AddInt32("n", 5);

	ChunkedStream out;
	ssize_t size = 0;
	// The optional second argument receives the number of bytes written.
	ASSERT_EQ(first.Flatten(&out, &size), B_OK);
	EXPECT_EQ(out.writes, 1);
	EXPECT_EQ(size, first.FlattenedSize());
	ASSERT_EQ(second.Flatten(&out), B_OK);

	// Two messages back to back, read a few bytes at a time.
	ChunkedStream in(out.written, 5);
	BMessage read;
	// The reader must stop at the size stated in the first header. Taking any more from the stream
	// would swallow the start of the second message and make the next call fail.
	ASSERT_EQ(read.Unflatten(&in), B_OK);
	EXPECT_STREQ(read.FindString("Account"), "someone@example.com");
	ASSERT_EQ(read.Unflatten(&in), B_OK);
	EXPECT_EQ(read.what, uint32('twoo'));
	EXPECT_EQ(read.GetInt32("n", 0), 5);
	// The stream is used up, so there is no third header to read.
	EXPECT_NE(read.Unflatten(&in), B_OK);

	// A header claiming 32 MiB is refused before anything is allocated.
	Bytes huge = Framed({});
	// Makes the size 0x02000012. Offset 11 is the lowest byte of a checksummed word, so the lowest
	// checksum byte, at offset 4, goes up by the same 2 and the header stays consistent.
	huge[11] = 0x02;
	huge[4] += 0x02;
	ChunkedStream hostile(huge);
	EXPECT_EQ(read.Unflatten(&hostile), B_BAD_DATA);
	// Only the 17 header bytes were taken from the stream.
	EXPECT_EQ(hostile.position, 17u);
}


TEST(Message, RealBeOSFilesAreReadAndWrittenBackAsR5WouldWriteThem)
{
	std::filesystem::path folder = FixtureFolder();
	if (folder.empty() || !std::filesystem::is_directory(folder))
		GTEST_SKIP() << "no BeOS sample messages at " << folder << "; skipped";

	// How close the rewritten bytes must come to each sample file.
	enum Expect {
		kIdentical,
		// R5 leaves stale memory in the padding; we write zeros there.
		kIdenticalButPadding,
		// Written without mini data by a later release: same content, other bytes.
		kSameContent,
	};
	struct Case {
		const char* file;
		Expect expect;
	} cases[] = {
		{ "example-settings.msg", kIdentical },
		{ "example-settings-with-password.msg", kIdentical },
		{ "mev-128-small-plus.msg", kIdenticalButPadding },
		{ "mev-130-grid-tool.msg", kIdentical },
		{ "sequitur-general-midi.msg", kIdenticalButPadding },
		{ "sequitur-eat-duplicates.msg", kSameContent },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.file);
		Bytes original = ReadBytes(folder / c.file);
		ASSERT_FALSE(original.empty());
		BMessage message;
		ASSERT_EQ(Unflatten(&message, original), B_OK);
		EXPECT_FALSE(message.IsEmpty());
		Bytes written = Flattened(message);

		BMessage reread;
		// Reads our own output again, so the content check below also covers files whose bytes
		// differ from ours.
		ASSERT_EQ(Unflatten(&reread, written), B_OK);
		ExpectSameContent(message, reread);
		if (c.expect == kSameContent) {
			// The mini form states a data size in one byte instead of four, so rewriting fields
			// that fit it makes the file shorter. Offsets no longer line up, hence no comparison
			// byte by byte.
			EXPECT_LT(written.size(), original.size());
			continue;
		}
		// Must stop the test on a mismatch, because the loop below uses one index for both
		// buffers.
		ASSERT_EQ(written.size(), original.size());
		size_t differing = 0;
		for (size_t i = 0; i < written.size(); i++) {
			if (written[i] != original[i]) {
				// A differing byte is accepted only where we wrote a zero, as padding is; a
				// changed value would normally fail here.
				EXPECT_EQ(written[i], 0) << "at offset " << i;
				differing++;
			}
		}
		if (c.expect == kIdentical)
			EXPECT_EQ(differing, 0u);
		else
			EXPECT_GT(differing, 0u);
	}

	// Nested messages several levels deep read through FindMessage.
	BMessage midi;
	ASSERT_EQ(Unflatten(&midi, ReadBytes(folder / "sequitur-general-midi.msg")), B_OK);
	BMessage bank;
	ASSERT_EQ(midi.FindMessage("bank_msg", &bank), B_OK);
	EXPECT_EQ(bank.what, uint32('bank'));
	int32 patches = 0;
	type_code type;
	ASSERT_EQ(bank.GetInfo("patch", &type, &patches), B_OK);
	EXPECT_EQ(patches, 128);
}


// Damages valid messages at random and checks that the reader either refuses them and ends up
// empty, or accepts something that can be read field by field and flattened again. The checksum
// covers only bytes 8 to 16, so damage in the records gets past it and reaches the field parser.
TEST(Message, MutatedMessagesNeverCrashTheReader)
{
	std::vector<Bytes> seeds = { kExampleSettings, kExampleWithPassword, NestedChain(4) };
	std::filesystem::path folder = FixtureFolder();
	if (!folder.empty() && std::filesystem::is_directory(folder)) {
		for (const auto& entry : std::filesystem::directory_iterator(folder)) {
			if (entry.path().extension() == ".msg")
				seeds.push_back(ReadBytes(entry.path()));
		}
	}

	// The fixed seed gives the same numbers on each run, but the messages picked also depend on
	// which sample files are found and in what order the folder lists them.
	std::mt19937 random(20240611);
	int accepted = 0;
	for (int iteration = 0; iteration < 4000; iteration++) {
		Bytes bytes = seeds[random() % seeds.size()];
		if (random() % 4 == 0) {
			// Always shorter than the seed and possibly empty. The length is a divisor here and
			// below, so every seed must hold at least one byte.
			bytes.resize(random() % bytes.size());
		} else {
			// One to four single-bit flips. Two may hit the same bit and cancel out, so an
			// unchanged seed can come through.
			for (int flips = 1 + random() % 4; flips > 0; flips--)
				bytes[random() % bytes.size()] ^= uint8(1u << (random() % 8));
		}
		BMessage message;
		if (Unflatten(&message, bytes) != B_OK) {
			EXPECT_TRUE(message.IsEmpty());
			continue;
		}
		accepted++;
		// Whatever is accepted can be used and written back readable.
		char* name;
		type_code type;
		int32 count;
		for (int32 i = 0; message.GetInfo(B_ANY_TYPE, i, &name, &type, &count) == B_OK; i++) {
			BMessage nested;
			if (type == B_MESSAGE_TYPE) {
				// Asks for the last item, whose position depends on the lengths of all items
				// before it, which makes it the most likely to run past the block.
				EXPECT_EQ(message.FindMessage(name, count - 1, &nested), B_OK);
			}
			if (type == B_STRING_TYPE) {
				EXPECT_NE(message.FindString(name, count - 1), nullptr);
			}
		}
		BMessage reread;
		EXPECT_EQ(Unflatten(&reread, Flattened(message)), B_OK);
	}
	// Flips in padding and in values leave valid messages: both paths ran.
	EXPECT_GT(accepted, 0);
}

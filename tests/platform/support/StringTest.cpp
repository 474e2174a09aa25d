/*
 * Checks BString's editing, searching, comparing, copying and direct buffer access. Edits are
 * table-driven: each row builds a string in a lambda, and the loop compares its text with the
 * expected one. Positions and lengths are in bytes throughout, with CountChars as the exception.
 * Out-of-range positions are tested on purpose, since edits clamp them or do nothing while
 * searches clamp a negative start and report B_ERROR past the end.
 */
#include <cstring>
#include <functional>
#include <string>
#include <gtest/gtest.h>

#include <String.h>

namespace {

// The edit runs when the loop calls make, so a failure falls under that row's trace. The lambdas
// return BString by value, so the result outlives the temporary it was edited in.
struct StringCase {
	const char* name;
	std::function<BString()> make;
	const char* expected;
};


// "é" is two bytes and "€" three: lengths count bytes, CountChars characters.
const char kUtf8[] = "h\xC3\xA9llo \xE2\x82\xAC";

} // namespace


TEST(BString, EditsGiveTheExpectedText)
{
	// In the first row int64(-5) adds "-5" and 7u adds "7" with nothing between them, which gives
	// the "-57" at the end.
	const StringCase cases[] = {
		{ "append text, number and char",
		        [] { return BString("VER ") << 1 << ' ' << "MSNP8" << int64(-5) << 7u; },
		        "VER 1 MSNP8-57" },
		{ "append bounded by length", [] { return BString("ab").Append("cdef", 2); }, "abcd" },
		{ "append bounded by a short text", [] { return BString("ab").Append("c", 9); }, "abc" },
		{ "append repeated char", [] { return BString("a").Append('-', 3); }, "a---" },
		{ "append NULL is nothing", [] { return BString("a").Append((const char*)NULL); }, "a" },
		{ "prepend", [] { return BString("world").Prepend("hello "); }, "hello world" },
		{ "insert in the middle", [] { return BString("ace").Insert("b", 1); }, "abce" },
		{ "insert past the end clamps", [] { return BString("ab").Insert("c", 99); }, "abc" },
		{ "insert before the start clamps", [] { return BString("bc").Insert("a", -4); }, "abc" },
		{ "insert chars", [] { return BString("ad").Insert('x', 2, 1); }, "axxd" },
		{ "insert part of a text", [] { return BString("ad").Insert("bcz", 2, 1); }, "abcd" },
		{ "remove a range", [] { return BString("abcdef").Remove(1, 2); }, "adef" },
		{ "remove past the end clamps", [] { return BString("abcdef").Remove(4, 99); }, "abcd" },
		{ "remove from past the end is nothing", [] { return BString("ab").Remove(5, 1); }, "ab" },
		{ "remove first", [] { return BString("a.b.c").RemoveFirst("."); }, "ab.c" },
		{ "remove last", [] { return BString("a.b.c").RemoveLast("."); }, "a.bc" },
		{ "remove all", [] { return BString("a.b.c").RemoveAll("."); }, "abc" },
		{ "replace all with longer", [] { return BString("a b c").ReplaceAll(" ", "%20"); },
		        "a%20b%20c" },
		{ "replace all does not rescan", [] { return BString("aa").ReplaceAll("a", "aa"); },
		        "aaaa" },
		{ "replace first", [] { return BString("x-x").ReplaceFirst("x", "y"); }, "y-x" },
		{ "replace char", [] { return BString("a\rb\r").ReplaceAll('\r', '\n'); }, "a\nb\n" },
		{ "truncate", [] { return BString("abcdef").Truncate(3); }, "abc" },
		{ "truncate longer is nothing", [] { return BString("ab").Truncate(9); }, "ab" },
		{ "copy a range",
		        [] {
		            BString into;
		            BString("USR 5 OK").CopyInto(into, 4, 1);
		            return into;
		        },
		        "5" },
		{ "copy clamps to the end",
		        [] {
		            // The earlier "old" must be replaced, not appended to.
		            BString into("old");
		            return BString("abc").CopyInto(into, 1, 50);
		        },
		        "bc" },
		{ "copy into itself",
		        [] {
		            // Source and target are the same object, so the range has to be taken before
		            // the text is overwritten; bytes 2 and 3 are "cd".
		            BString self("abcdef");
		            self.CopyInto(self, 2, 2);
		            return self;
		        },
		        "cd" },
		// Long enough to live on the heap, so an append must grow it while
		// reading from it.
		{ "append its own text",
		        [] {
		            BString self("abcdefghijklmnopqrstuvwxyz");
		            self.Append(self.String());
		            // The text is 52 bytes by now; the two bytes from offset 1, "bc", bring it to
		            // 54.
		            self.Append(self.String() + 1, 2);
		            return self;
		        },
		        "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzbc" },
		{ "bounded constructor", [] { return BString("abcdef", 3); }, "abc" },
		{ "set to repeated char", [] { return BString().SetTo('z', 3); }, "zzz" },
		{ "lower and upper", [] { return BString("MiXeD").ToLower() << BString("ab").ToUpper(); },
		        "mixedAB" },
	};
	for (const StringCase& test : cases) {
		SCOPED_TRACE(test.name);
		EXPECT_STREQ(test.make().String(), test.expected);
	}
}


TEST(BString, LengthsAreBytesAndCountCharsCountsCharacters)
{
	BString text(kUtf8);
	// The bytes add up as h 1, é 2, llo 3, space 1 and € 3, making 10 for 7 characters. So "llo"
	// starts at 3 and "€" at 7.
	EXPECT_EQ(text.Length(), 10);
	EXPECT_EQ(text.CountChars(), 7);
	EXPECT_EQ(text.FindFirst("llo"), 3);
	EXPECT_EQ(text.FindFirst("\xE2\x82\xAC"), 7);
	EXPECT_EQ(BString().Length(), 0);
	EXPECT_TRUE(BString("").IsEmpty());
	EXPECT_EQ(text.ByteAt(1), '\xC3');
	// Indexes outside the text, on either side, read as 0.
	EXPECT_EQ(text[99], 0);
	EXPECT_EQ(text[-1], 0);
}


TEST(BString, SearchFindsBytePositionsOrError)
{
	struct Case {
		const char* text;
		const char* search;
		// The byte to start at. From 2, "bc" in "abcabc" skips the match at 1 and is found at 4;
		// -3 counts as 0, and 99 finds nothing. The last two fields are the results of FindFirst
		// and IFindFirst.
		int32 from;
		int32 first;
		int32 ifirst;
	} cases[] = {
		{ "MSG a b 12\r\n", "\r\n", 0, 10, 10 },
		{ "abcabc", "bc", 0, 1, 1 },
		{ "abcabc", "bc", 2, 4, 4 },
		{ "abcabc", "BC", 0, B_ERROR, 1 },
		{ "abcabc", "x", 0, B_ERROR, B_ERROR },
		{ "abc", "c", 99, B_ERROR, B_ERROR },
		{ "abc", "a", -3, 0, 0 },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(testing::Message() << test.text << " / " << test.search << " @" << test.from);
		BString text(test.text);
		EXPECT_EQ(text.FindFirst(test.search, test.from), test.first);
		EXPECT_EQ(text.IFindFirst(test.search, test.from), test.ifirst);
	}
	BString text("a:b:c");
	EXPECT_EQ(text.FindFirst(':'), 1);
	EXPECT_EQ(text.FindFirst(':', 2), 3);
	EXPECT_EQ(text.FindLast(':'), 3);
	EXPECT_EQ(text.FindLast("b:"), 2);
	EXPECT_EQ(text.FindLast("z"), B_ERROR);
}


TEST(BString, ComparisonsOrderAndFoldAsciiCase)
{
	struct Case {
		const char* a;
		const char* b;
		// Results are exactly -1, 0 or 1, since they are tested for equality. 'a' (97) sorts after
		// 'A' (65), so "abc" against "ABC" gives 1, but 0 once case is folded. A text that is a
		// prefix of the other sorts first.
		int compare;
		int icompare;
	} cases[] = {
		{ "abc", "abc", 0, 0 },
		{ "abc", "ABC", 1, 0 },
		{ "Alice@hotmail.com", "bob@hotmail.com", -1, -1 },
		{ "ab", "abc", -1, -1 },
		{ "", "a", -1, -1 },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(testing::Message() << test.a << " vs " << test.b);
		EXPECT_EQ(BString(test.a).Compare(test.b), test.compare);
		EXPECT_EQ(ICompare(BString(test.a), BString(test.b)), test.icompare);
		EXPECT_EQ(BString(test.a) == test.b, test.compare == 0);
		EXPECT_EQ(test.a == BString(test.b), test.compare == 0);
		EXPECT_EQ(BString(test.a) < BString(test.b), test.compare < 0);
	}
	// With a length of 2 the differing third byte is not compared.
	EXPECT_EQ(BString("abX").Compare(BString("abY"), 2), 0);
	EXPECT_TRUE(BString("x") != "y");
	EXPECT_TRUE(BString() == NULL);
}


TEST(BString, CopiesAreIndependent)
{
	BString original("one");
	BString copy(original);
	// copy is not read again until it has been assigned a new value below.
	BString moved(std::move(copy));
	original << " two";
	EXPECT_STREQ(moved.String(), "one");
	copy = original;
	EXPECT_STREQ(copy.String(), "one two");
	// Prefilled to show that CopyInto writes just the three bytes "ne " and adds no NUL after
	// them.
	char bytes[4] = { 'x', 'x', 'x', 'x' };
	original.CopyInto(bytes, 1, 3);
	EXPECT_EQ(std::string(bytes, 4), "ne x");
}


// A text written through LockBuffer keeps its block while it grows within the
// room asked for, so wiping that block leaves no earlier copy behind.
TEST(BString, LockedRoomKeepsTheTextInPlaceAndWipeEmptiesIt)
{
	BString text;
	char* buffer = text.LockBuffer(64);
	memcpy(buffer, "secret", 6);
	text.UnlockBuffer(6);
	EXPECT_STREQ(text.String(), "secret");
	// Kept to compare addresses: the text grows from 6 to 48 bytes, within the 64 asked for, so it
	// must not move.
	const char* block = text.String();
	text << " and more, still within the room asked for";
	EXPECT_EQ(text.String(), block);

	BString cut;
	strcpy(cut.LockBuffer(16), "up to the NUL");
	// Without a length the text ends at the first NUL, here after 13 bytes.
	cut.UnlockBuffer();
	EXPECT_STREQ(cut.String(), "up to the NUL");

	text.Wipe();
	EXPECT_TRUE(text.IsEmpty());
	EXPECT_EQ(text.String(), block) << "the block stays, zeroed";
	// The 48 bytes are the full length before the wipe. Reading them through the old pointer
	// depends on the block still belonging to the string.
	EXPECT_EQ(std::string(block, 48), std::string(48, '\0'));
}

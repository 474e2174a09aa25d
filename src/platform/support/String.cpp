/*
 * Implements a byte string as a thin layer over one std::string, adding tolerance for arguments
 * that std::string would reject or misread. Before data is touched, helpers turn a NULL pointer
 * into empty text, and clamping brings negative counts and stray positions into range. Overloads
 * funnel into a few working methods: operators into Append, removals into the replace calls,
 * comparisons into strcmp and its relatives. Editing calls such as Append and Insert return the
 * string itself, so they can be chained. Direct writing goes in pairs: LockBuffer first, then
 * UnlockBuffer to settle the length.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <String.h>

namespace {

// Bytes of string, reading at most maxLength of them; NULL is the empty text.
size_t
BoundedLength(const char* string, int32 maxLength)
{
	// A negative maxLength must stop here: converted to strnlen's unsigned size it would become an
	// enormous limit.
	if (string == nullptr || maxLength <= 0)
		return 0;
	// Stops at maxLength even without a NUL, so the caller's bytes need not be terminated.
	return strnlen(string, maxLength);
}


size_t
SafeLength(const char* string)
{
	return string == nullptr ? 0 : strlen(string);
}


// std::string must not be built from a null pointer, so C string arguments pass through here
// first.
const char*
SafeString(const char* string)
{
	return string == nullptr ? "" : string;
}


// strcmp promises only the sign of its result, not its size. This makes it exactly -1, 0 or 1: for
// 7 it computes 1 - 0, for -3 it computes 0 - 1.
int
Sign(int value)
{
	return (value > 0) - (value < 0);
}


// tolower is undefined for negative values other than EOF, and a UTF-8 byte such as 0xC3 is
// negative where char is signed, hence the cast through unsigned char.
char
FoldCase(char c)
{
	return static_cast<char>(tolower(static_cast<unsigned char>(c)));
}

} // namespace


BString::BString() = default;


BString::BString(const char* string)
    : data(SafeString(string))
{
}


BString::BString(const char* string, int32 maxLength)
    : data(SafeString(string), BoundedLength(string, maxLength))
{
}


BString::BString(const BString& other) = default;


BString::BString(BString&& other) noexcept = default;


BString::~BString() = default;


// The pointer holds only until the string is next changed or destroyed. Text with a NUL inside
// looks shorter through it than Length says.
const char*
BString::String() const
{
	return data.c_str();
}


int32
BString::Length() const
{
	return static_cast<int32>(data.size());
}


int32
BString::CountChars() const
{
	// Every byte that does not continue a UTF-8 sequence starts a character.
	int32 count = 0;
	for (unsigned char c : data) {
		// The top two bits of a continuation byte are 10. For the bytes C3 A9, C3 masks to C0 and
		// is counted, A9 masks to 80 and is not, so the pair counts as one character.
		if ((c & 0xC0) != 0x80)
			count++;
	}
	return count;
}


bool
BString::IsEmpty() const
{
	return data.empty();
}


BString& BString::operator=(const BString& other) = default;


BString& BString::operator=(BString&& other) noexcept = default;


BString&
BString::operator=(const char* string)
{
	return SetTo(string);
}


BString&
BString::operator=(char c)
{
	data.assign(1, c);
	return *this;
}


BString&
BString::SetTo(const char* string)
{
	// string may point into this string's own bytes.
	data = std::string(SafeString(string));
	return *this;
}


BString&
BString::SetTo(const char* string, int32 maxLength)
{
	// The temporary is complete before data is replaced, so string may point into this string here
	// too. The copy ends at maxLength or the first NUL, whichever comes first.
	data = std::string(SafeString(string), BoundedLength(string, maxLength));
	return *this;
}


BString&
BString::SetTo(char c, int32 count)
{
	// Without the floor at 0, a negative count would turn into a huge unsigned size and make
	// assign throw.
	data.assign(std::max<int32>(count, 0), c);
	return *this;
}


BString&
BString::operator+=(const BString& string)
{
	return Append(string);
}


BString&
BString::operator+=(const char* string)
{
	return Append(string);
}


BString&
BString::operator+=(char c)
{
	data.push_back(c);
	return *this;
}


// Copies by stored length, so NUL bytes inside string are kept; the const char* overload stops at
// the first one.
BString&
BString::Append(const BString& string)
{
	data.append(string.data);
	return *this;
}


BString&
BString::Append(const char* string)
{
	// std::string appends from its own bytes correctly: no copy needed.
	data.append(SafeString(string));
	return *this;
}


BString&
BString::Append(const BString& string, int32 length)
{
	// The clamp makes a negative length append nothing and an excessive one append the whole of
	// string.
	data.append(string.data, 0, std::clamp<int32>(length, 0, string.Length()));
	return *this;
}


BString&
BString::Append(const char* string, int32 length)
{
	data.append(SafeString(string), BoundedLength(string, length));
	return *this;
}


BString&
BString::Append(char c, int32 count)
{
	data.append(std::max<int32>(count, 0), c);
	return *this;
}


BString&
BString::Prepend(const char* string)
{
	// The text is copied out first, so a pointer into this string's own bytes is read before the
	// insertion shifts them.
	data.insert(0, std::string(SafeString(string)));
	return *this;
}


BString&
BString::Prepend(const BString& string)
{
	data.insert(0, std::string(string.data));
	return *this;
}


BString&
BString::operator<<(const char* string)
{
	return Append(string);
}


BString&
BString::operator<<(const BString& string)
{
	return Append(string);
}


BString&
BString::operator<<(char c)
{
	data.push_back(c);
	return *this;
}


BString&
BString::operator<<(int value)
{
	data += std::to_string(value);
	return *this;
}


BString&
BString::operator<<(unsigned int value)
{
	data += std::to_string(value);
	return *this;
}


BString&
BString::operator<<(long value)
{
	data += std::to_string(value);
	return *this;
}


BString&
BString::operator<<(unsigned long value)
{
	data += std::to_string(value);
	return *this;
}


BString&
BString::operator<<(long long value)
{
	data += std::to_string(value);
	return *this;
}


BString&
BString::operator<<(unsigned long long value)
{
	data += std::to_string(value);
	return *this;
}


BString&
BString::operator<<(float value)
{
	return *this << static_cast<double>(value);
}


BString&
BString::operator<<(double value)
{
	char buffer[64];
	// Rounds to two decimals, so 3.14159 appends 3.14. The size limit keeps a very large value
	// from writing past buffer.
	snprintf(buffer, sizeof(buffer), "%.2f", value);
	data += buffer;
	return *this;
}


BString&
BString::Insert(const char* string, int32 position)
{
	return Insert(string, static_cast<int32>(SafeLength(string)), position);
}


BString&
BString::Insert(const char* string, int32 length, int32 position)
{
	std::string inserted(SafeString(string), BoundedLength(string, length));
	// std::string::insert throws for a position past the end, so the position is clamped: in
	// "abc", 9 inserts at 3 and -1 inserts at 0.
	data.insert(std::clamp<int32>(position, 0, Length()), inserted);
	return *this;
}


BString&
BString::Insert(const BString& string, int32 position)
{
	std::string inserted(string.data);
	data.insert(std::clamp<int32>(position, 0, Length()), inserted);
	return *this;
}


BString&
BString::Insert(char c, int32 count, int32 position)
{
	data.insert(std::clamp<int32>(position, 0, Length()), std::max<int32>(count, 0), c);
	return *this;
}


BString&
BString::Truncate(int32 newLength)
{
	// Only ever shortens: resize with a larger value would pad the text with NUL bytes. A negative
	// newLength empties the string.
	if (newLength < Length())
		data.resize(std::max<int32>(newLength, 0));
	return *this;
}


BString&
BString::Remove(int32 from, int32 length)
{
	// The part of the range before the start is cut off, not shifted. Remove(-2, 5) on "abcdef"
	// becomes from 0, length 3, and leaves "def". A range running past the end is cut by erase.
	if (from < 0) {
		length += from;
		from = 0;
	}
	if (from < Length() && length > 0)
		data.erase(from, length);
	return *this;
}


BString&
BString::RemoveFirst(const char* string)
{
	return ReplaceFirst(string, "");
}


BString&
BString::RemoveLast(const char* string)
{
	// rfind matches an empty pattern at the end of the text, so the length is tested as well as
	// the position.
	int32 position = FindLast(string);
	if (position >= 0 && SafeLength(string) > 0)
		data.erase(position, SafeLength(string));
	return *this;
}


BString&
BString::RemoveAll(const char* string)
{
	return ReplaceAll(string, "");
}


BString&
BString::ReplaceFirst(const char* replaceThis, const char* withThis)
{
	std::string pattern(SafeString(replaceThis));
	// An empty pattern would be found at position 0 and turn the replacement into an insertion.
	if (pattern.empty())
		return *this;
	size_t position = data.find(pattern);
	if (position != std::string::npos)
		data.replace(position, pattern.size(), std::string(SafeString(withThis)));
	return *this;
}


// Builds the result in one pass, left to right, without searching the replacement text again.
// Replacing "aa" by "b" in "aaa" matches at 0, resumes at 2, finds no more and adds the remaining
// "a", giving "ba".
BString&
BString::ReplaceAll(const char* replaceThis, const char* withThis)
{
	std::string pattern(SafeString(replaceThis));
	std::string replacement(SafeString(withThis));
	// With an empty pattern start would never advance and the loop would not end.
	if (pattern.empty())
		return *this;
	std::string result;
	size_t start = 0;
	for (size_t found; (found = data.find(pattern, start)) != std::string::npos;
	        start = found + pattern.size()) {
		result.append(data, start, found - start);
		result += replacement;
	}
	result.append(data, start, std::string::npos);
	data = std::move(result);
	return *this;
}


BString&
BString::ReplaceAll(char replaceThis, char withThis)
{
	std::replace(data.begin(), data.end(), replaceThis, withThis);
	return *this;
}


BString&
BString::CopyInto(BString& into, int32 from, int32 length) const
{
	// from is settled first because the limit on length depends on it: for "abcdef", from 4 and
	// length 10 become 4 and 2, which copies "ef".
	from = std::clamp<int32>(from, 0, Length());
	length = std::clamp<int32>(length, 0, Length() - from);
	// into may be this string; otherwise its room is reused, no temporary made.
	if (&into == this)
		into.data = data.substr(from, length);
	else
		into.data.assign(data, from, length);
	return into;
}


void
BString::CopyInto(char* into, int32 from, int32 length) const
{
	if (into == nullptr)
		return;
	from = std::clamp<int32>(from, 0, Length());
	length = std::clamp<int32>(length, 0, Length() - from);
	// No NUL is added. The caller provides room for the clamped length and terminates the text if
	// it needs to.
	memcpy(into, data.data() + from, length);
}


int32
BString::FindFirst(const BString& string, int32 fromOffset) const
{
	return FindFirst(string.String(), fromOffset);
}


int32
BString::FindFirst(const char* string, int32 fromOffset) const
{
	// An offset equal to the length is let through, so an empty pattern can still match at the
	// very end. The search for a single char refuses that offset, as no byte stands there.
	if (string == nullptr || fromOffset > Length())
		return B_ERROR;
	size_t found = data.find(string, std::max<int32>(fromOffset, 0));
	return found == std::string::npos ? B_ERROR : static_cast<int32>(found);
}


int32
BString::FindFirst(char c, int32 fromOffset) const
{
	if (fromOffset >= Length())
		return B_ERROR;
	size_t found = data.find(c, std::max<int32>(fromOffset, 0));
	return found == std::string::npos ? B_ERROR : static_cast<int32>(found);
}


int32
BString::FindLast(const BString& string) const
{
	return FindLast(string.String());
}


int32
BString::FindLast(const char* string) const
{
	if (string == nullptr)
		return B_ERROR;
	size_t found = data.rfind(string);
	return found == std::string::npos ? B_ERROR : static_cast<int32>(found);
}


int32
BString::FindLast(char c) const
{
	size_t found = data.rfind(c);
	return found == std::string::npos ? B_ERROR : static_cast<int32>(found);
}


int32
BString::IFindFirst(const BString& string, int32 fromOffset) const
{
	return IFindFirst(string.String(), fromOffset);
}


int32
BString::IFindFirst(const char* string, int32 fromOffset) const
{
	if (string == nullptr || fromOffset > Length())
		return B_ERROR;
	std::string_view pattern(string);
	auto start = data.begin() + std::max<int32>(fromOffset, 0);
	auto found = std::search(start, data.end(), pattern.begin(), pattern.end(),
	        [](char a, char b) { return FoldCase(a) == FoldCase(b); });
	// std::search returns the end for a failed search, but an empty pattern starting at the end
	// also matches there; that case yields the offset, not an error.
	if (found == data.end() && !pattern.empty())
		return B_ERROR;
	return static_cast<int32>(found - data.begin());
}


int
BString::Compare(const BString& string) const
{
	return Sign(strcmp(String(), string.String()));
}


int
BString::Compare(const char* string) const
{
	return Sign(strcmp(String(), SafeString(string)));
}


int
BString::Compare(const BString& string, int32 length) const
{
	// strncmp takes an unsigned count, so a negative length must not reach it. Comparing no bytes
	// counts as equal.
	if (length <= 0)
		return 0;
	return Sign(strncmp(String(), string.String(), length));
}


int
BString::ICompare(const BString& string) const
{
	return Sign(strcasecmp(String(), string.String()));
}


int
BString::ICompare(const char* string) const
{
	return Sign(strcasecmp(String(), SafeString(string)));
}


// Compares the full stored bytes, including those after an embedded NUL, where Compare would stop.
bool
BString::operator==(const BString& string) const
{
	return data == string.data;
}


bool
BString::operator!=(const BString& string) const
{
	return data != string.data;
}


bool
BString::operator<(const BString& string) const
{
	return Compare(string) < 0;
}


bool
BString::operator>(const BString& string) const
{
	return Compare(string) > 0;
}


// NULL compares as empty text, so an empty string equals it.
bool
BString::operator==(const char* string) const
{
	return Compare(string) == 0;
}


bool
BString::operator!=(const char* string) const
{
	return Compare(string) != 0;
}


// The 0 for an index out of range cannot be told from a stored NUL byte; use Length to tell them
// apart.
char
BString::ByteAt(int32 index) const
{
	if (index < 0 || index >= Length())
		return 0;
	return data[index];
}


BString&
BString::ToLower()
{
	for (char& c : data)
		c = FoldCase(c);
	return *this;
}


BString&
BString::ToUpper()
{
	for (char& c : data)
		c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
	return *this;
}


bool
operator==(const char* a, const BString& b)
{
	return b == a;
}


bool
operator!=(const char* a, const BString& b)
{
	return b != a;
}


int
Compare(const BString& a, const BString& b)
{
	return a.Compare(b);
}


int
ICompare(const BString& a, const BString& b)
{
	return a.ICompare(b);
}


char*
BString::LockBuffer(int32 maxLength)
{
	// Growing keeps the present text and fills the new bytes with NUL, so UnlockBuffer(-1) finds
	// the end of whatever was written over them.
	if (maxLength > 0 && static_cast<size_t>(maxLength) > data.size())
		data.resize(static_cast<size_t>(maxLength));
	return data.data();
}


BString&
BString::UnlockBuffer(int32 length)
{
	// After LockBuffer(10) on an empty string and writing "hello", -1 measures 5. The minimum
	// below keeps a length beyond the buffer from growing the string.
	size_t kept = length < 0 ? strnlen(data.c_str(), data.size()) : static_cast<size_t>(length);
	data.resize(std::min(kept, data.size()));
	return *this;
}


void
BString::Wipe()
{
	// The room past the length may still hold what a shorter text replaced.
	explicit_bzero(data.data(), data.capacity());
	data.clear();
}

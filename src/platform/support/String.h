#ifndef CHIRPA_SUPPORT_STRING_H
#define CHIRPA_SUPPORT_STRING_H

#include <string>

#include <SupportDefs.h>

// A byte string. Lengths and positions are byte counts; CountChars counts
// UTF-8 characters. Positions past the end are clamped, never an error.
class BString {
public:
	BString();
	BString(const char* string);
	BString(const char* string, int32 maxLength);
	BString(const BString& other);
	BString(BString&& other) noexcept;
	~BString();

	const char* String() const;
	int32 Length() const;
	int32 CountChars() const;
	bool IsEmpty() const;

	BString& operator=(const BString& other);
	BString& operator=(BString&& other) noexcept;
	BString& operator=(const char* string);
	BString& operator=(char c);
	BString& SetTo(const char* string);
	BString& SetTo(const char* string, int32 maxLength);
	BString& SetTo(char c, int32 count);

	BString& operator+=(const BString& string);
	BString& operator+=(const char* string);
	BString& operator+=(char c);
	BString& Append(const BString& string);
	BString& Append(const char* string);
	BString& Append(const BString& string, int32 length);
	BString& Append(const char* string, int32 length);
	BString& Append(char c, int32 count);
	BString& Prepend(const char* string);
	BString& Prepend(const BString& string);

	BString& operator<<(const char* string);
	BString& operator<<(const BString& string);
	BString& operator<<(char c);
	BString& operator<<(int value);
	BString& operator<<(unsigned int value);
	BString& operator<<(long value);
	BString& operator<<(unsigned long value);
	BString& operator<<(long long value);
	BString& operator<<(unsigned long long value);
	BString& operator<<(float value); // two decimals
	BString& operator<<(double value); // two decimals

	BString& Insert(const char* string, int32 position);
	BString& Insert(const char* string, int32 length, int32 position);
	BString& Insert(const BString& string, int32 position);
	BString& Insert(char c, int32 count, int32 position);

	BString& Truncate(int32 newLength);
	BString& Remove(int32 from, int32 length);
	BString& RemoveFirst(const char* string);
	BString& RemoveLast(const char* string);
	BString& RemoveAll(const char* string);
	BString& ReplaceFirst(const char* replaceThis, const char* withThis);
	BString& ReplaceAll(const char* replaceThis, const char* withThis);
	BString& ReplaceAll(char replaceThis, char withThis);

	// Copies length bytes from position from into into (clamped) and returns into.
	BString& CopyInto(BString& into, int32 from, int32 length) const;
	void CopyInto(char* into, int32 from, int32 length) const;

	// Return the byte position of the match, or B_ERROR when there is none.
	int32 FindFirst(const BString& string, int32 fromOffset = 0) const;
	int32 FindFirst(const char* string, int32 fromOffset = 0) const;
	int32 FindFirst(char c, int32 fromOffset = 0) const;
	int32 FindLast(const BString& string) const;
	int32 FindLast(const char* string) const;
	int32 FindLast(char c) const;
	int32 IFindFirst(const BString& string, int32 fromOffset = 0) const;
	int32 IFindFirst(const char* string, int32 fromOffset = 0) const;

	int Compare(const BString& string) const;
	int Compare(const char* string) const;
	int Compare(const BString& string, int32 length) const;
	// Case-insensitive for ASCII letters, like strcasecmp.
	int ICompare(const BString& string) const;
	int ICompare(const char* string) const;

	bool operator==(const BString& string) const;
	bool operator!=(const BString& string) const;
	bool operator<(const BString& string) const;
	bool operator>(const BString& string) const;
	bool operator==(const char* string) const;
	bool operator!=(const char* string) const;

	char operator[](int32 index) const;
	char ByteAt(int32 index) const;

	BString& ToLower();
	BString& ToUpper();

	// A buffer of at least maxLength bytes (and a NUL) to write the text
	// into directly; UnlockBuffer then sets the length (-1: up to the first
	// NUL). The room stays, so appending up to maxLength bytes afterwards
	// never moves the text.
	char* LockBuffer(int32 maxLength);
	BString& UnlockBuffer(int32 length = -1);

	// A layer extension for secrets: overwrites every byte the string holds
	// or has room for, in a way the compiler keeps, and empties it.
	void Wipe();

private:
	std::string data;
};

// Inline: protocol parsing reads every byte of every line through it.
inline char
BString::operator[](int32 index) const
{
	return index >= 0 && static_cast<size_t>(index) < data.size() ? data[index] : 0;
}

bool operator==(const char* a, const BString& b);
bool operator!=(const char* a, const BString& b);
int Compare(const BString& a, const BString& b);
int ICompare(const BString& a, const BString& b);

#endif // CHIRPA_SUPPORT_STRING_H

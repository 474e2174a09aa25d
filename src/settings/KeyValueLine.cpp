/*
 * Trims blanks by moving inwards from both ends, and cuts lines with the help of that trimming.
 */
#include "KeyValueLine.h"

namespace {

bool
IsBlank(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace


BString
KeyValueLine::Trimmed(const BString& text)
{
	int32 start = 0;
	int32 end = text.Length();
	while (start < end && IsBlank(text[start]))
		start++;
	while (end > start && IsBlank(text[end - 1]))
		end--;
	BString result;
	text.CopyInto(result, start, end - start);
	return result;
}


bool
KeyValueLine::Split(const BString& line, BString* key, BString* value)
{
	int32 equals = line.FindFirst('=');
	if (equals <= 0)
		return false;
	line.CopyInto(*key, 0, equals);
	// Only the first '=' cuts, so "a = b=c" gives the key "a" and the value "b=c".
	line.CopyInto(*value, equals + 1, line.Length());
	*key = Trimmed(*key);
	*value = Trimmed(*value);
	return !key->IsEmpty();
}

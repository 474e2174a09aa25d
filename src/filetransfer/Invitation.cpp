/*
 * Reads and writes the text body of an invitation as an ordered list of name and value lines.
 * Parse fills the list from a received body, Set builds it up for one to be sent, and Flatten
 * turns it back into text. Values are kept as plain strings; the typed getters look one up through
 * Value and pass it to the strict static parsers. Those return false for a missing or malformed
 * field and then leave the caller's variable untouched.
 */
#include <cstring>
#include <vector>

#include "Invitation.h"

const char* const Invitation::kFileTransferGUID = "{5D3E02AB-6190-11d3-BBBB-00C04F795683}";
const char* const Invitation::kContentType = "text/x-msmsgsinvite; charset=UTF-8";

namespace {

bool
IsControl(char c)
{
	unsigned char byte = static_cast<unsigned char>(c);
	return byte < 0x20 || byte == 0x7f;
}


bool
IsHexDigit(char c)
{
	return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}


bool
ParseIPv4(const BString& text, BString* address)
{
	int32 parts = 0;
	uint32 value = 0;
	int32 digits = 0;
	BString canonical;
	for (int32 i = 0; i <= text.Length(); i++) {
		// An extra dot is imagined after the last character to close the fourth part. Text that
		// ends in a real dot therefore meets a part without digits and fails, as does empty text.
		char c = i < text.Length() ? text[i] : '.';
		if (c >= '0' && c <= '9') {
			value = value * 10 + static_cast<uint32>(c - '0');
			if (++digits > 3 || value > 255)
				return false;
		} else if (c == '.') {
			if (digits == 0 || ++parts > 4)
				return false;
			if (parts > 1)
				canonical << '.';
			canonical << value;
			value = 0;
			digits = 0;
		} else {
			return false;
		}
	}
	if (parts != 4)
		return false;
	*address = canonical;
	return true;
}


// Groups of one to four hexadecimal digits separated by colons, at most one
// "::", eight groups in all unless "::" stands for the missing ones.
bool
ParseIPv6(const BString& text, BString* address)
{
	// Eight groups of four digits and seven colons make 39 characters, the longest form accepted.
	if (text.Length() < 2 || text.Length() > 39)
		return false;
	int32 groups = 0;
	int32 digits = 0;
	bool elided = false;
	for (int32 i = 0; i < text.Length(); i++) {
		char c = text[i];
		if (IsHexDigit(c)) {
			if (++digits > 4)
				return false;
			// A group is counted at its first digit: "fe80::1" has two.
			if (digits == 1)
				groups++;
		} else if (c == ':') {
			if (i + 1 < text.Length() && text[i + 1] == ':') {
				if (elided)
					return false;
				elided = true;
				// Steps over the second colon of "::". A third one then arrives with digits at 0
				// and is refused, as is a single colon at either end.
				i++;
			} else if (digits == 0 || i + 1 == text.Length()) {
				return false;
			}
			digits = 0;
		} else {
			return false;
		}
	}
	// "::" must stand for at least one group, so at most seven may be written beside it.
	if (elided ? groups > 7 : groups != 8)
		return false;
	*address = text;
	return true;
}

} // namespace


Invitation::Invitation()
{
}


// Works on a local list and replaces lines only at the end, so a body that is refused leaves the
// earlier contents as they were.
bool
Invitation::Parse(const BString& body)
{
	std::vector<Line> parsed;
	// Lines end with CR LF; a lone line feed then belongs to the value (a
	// name may hold one). A body without any CR LF is cut at line feeds.
	const char* separator = body.FindFirst("\r\n") >= 0 ? "\r\n" : "\n";
	int32 separatorLength = static_cast<int32>(strlen(separator));
	int32 start = 0;
	while (start < body.Length()) {
		int32 end = body.FindFirst(separator, start);
		if (end < 0)
			end = body.Length();
		BString line;
		body.CopyInto(line, start, end - start);
		start = end + separatorLength;
		// Blank lines are skipped wherever they stand, including the one Flatten puts at the end.
		if (line.IsEmpty())
			continue;
		// Only the first colon separates, so "Request-Data: IP-Address:" keeps "IP-Address:" as
		// its value, and IPv6 addresses survive. A colon at 0 would leave an empty name and is
		// refused like a missing one.
		int32 colon = line.FindFirst(':');
		if (colon <= 0 || static_cast<int32>(parsed.size()) >= kMaxLines)
			return false;
		Line entry;
		line.CopyInto(entry.name, 0, colon);
		int32 valueStart = colon + 1;
		while (valueStart < line.Length() && line[valueStart] == ' ')
			valueStart++;
		line.CopyInto(entry.value, valueStart, line.Length() - valueStart);
		while (entry.value.Length() > 0 && entry.value[entry.value.Length() - 1] == ' ')
			entry.value.Truncate(entry.value.Length() - 1);
		for (int32 i = 0; i < entry.name.Length(); i++) {
			if (IsControl(entry.name[i]) || entry.name[i] == ' ')
				return false;
		}
		// Values may hold control characters, a lone line feed included: names
		// are made safe where they are used, numbers are checked when read.
		parsed.push_back(entry);
	}
	lines = parsed;
	return true;
}


BString
Invitation::Flatten() const
{
	BString body;
	for (const Line& line : lines)
		body << line.name << ": " << line.value << "\r\n";
	body << "\r\n";
	return body;
}


// When Parse has kept several lines of the same name, only the first is changed, which is also the
// one Value reads.
void
Invitation::Set(const char* name, const BString& value)
{
	for (Line& line : lines) {
		if (line.name.ICompare(name) == 0) {
			line.value = value;
			return;
		}
	}
	lines.push_back(Line { name, value });
}


void
Invitation::Set(const char* name, int64 value)
{
	BString text;
	text << static_cast<long long>(value);
	Set(name, text);
}


BString
Invitation::Value(const char* name) const
{
	for (const Line& line : lines) {
		if (line.name.ICompare(name) == 0)
			return line.value;
	}
	return "";
}


bool
Invitation::Has(const char* name) const
{
	for (const Line& line : lines) {
		if (line.name.ICompare(name) == 0)
			return true;
	}
	return false;
}


BString
Invitation::Command() const
{
	return Value("Invitation-Command");
}


BString
Invitation::ApplicationGUID() const
{
	return Value("Application-GUID");
}


bool
Invitation::Cookie(uint32* cookie) const
{
	return ParseCookie(Value("Invitation-Cookie"), cookie);
}


bool
Invitation::AuthCookie(uint32* cookie) const
{
	return ParseCookie(Value("AuthCookie"), cookie);
}


bool
Invitation::ParseCookie(const BString& text, uint32* cookie)
{
	uint64 value;
	if (!ParseNumber(text, 0xffffffffULL, &value))
		return false;
	*cookie = static_cast<uint32>(value);
	return true;
}


bool
Invitation::FileSize(int64* size) const
{
	uint64 value;
	// The limit keeps the size well inside int64, so the cast below cannot turn it negative.
	if (!ParseNumber(Value("Application-FileSize"), (1ULL << 53) - 1, &value))
		return false;
	*size = static_cast<int64>(value);
	return true;
}


bool
Invitation::Port(uint16* port) const
{
	uint64 value;
	if (!ParseNumber(Value("Port"), 65535, &value) || value == 0)
		return false;
	*port = static_cast<uint16>(value);
	return true;
}


bool
Invitation::Address(const char* name, BString* address) const
{
	return ParseAddress(Value(name), address);
}


bool
Invitation::ParseNumber(const BString& text, uint64 limit, uint64* value)
{
	// Sixteen digits cannot overflow uint64, so checking the limit after the loop is enough.
	// Signs, blanks and an empty value (a missing field) are refused.
	if (text.IsEmpty() || text.Length() > 16)
		return false;
	uint64 result = 0;
	for (int32 i = 0; i < text.Length(); i++) {
		char c = text[i];
		if (c < '0' || c > '9')
			return false;
		result = result * 10 + static_cast<uint64>(c - '0');
	}
	if (result > limit)
		return false;
	*value = result;
	return true;
}


// A colon decides the form, as it occurs in no IPv4 address. A host name fails in either parser,
// so no name lookup can follow from a peer's text.
bool
Invitation::ParseAddress(const BString& text, BString* address)
{
	if (text.FindFirst(':') >= 0)
		return ParseIPv6(text, address);
	return ParseIPv4(text, address);
}

// The text functions every handler cuts server lines with. The first byte
// picks the function and its small arguments; the rest is the text (split at
// the first NUL-free 0x01 byte into further arguments where one is needed).
// Besides not crashing, each result keeps what its callers rely on.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <NetAddress.h>

#include "FuzzSupport.h"
#include "MsnSession.h"

namespace {

// Splits rest at the first 0x01 into two strings.
void
TwoParts(const BString& text, BString* first, BString* second)
{
	int32 cut = text.FindFirst('\x01');
	if (cut < 0) {
		*first = text;
		second->SetTo("");
		return;
	}
	text.CopyInto(*first, 0, cut);
	text.CopyInto(*second, cut + 1, text.Length() - cut - 1);
}


void
Check(bool condition)
{
	if (!condition)
		std::abort();
}

} // namespace


extern "C" int
LLVMFuzzerInitialize(int* argc, char*** argv)
{
	SetUpQuietWorld();
	return 0;
}


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size < 2)
		return 0;
	uint8_t selector = data[0];
	uint8_t argument = data[1];
	BString text;
	for (size_t i = 2; i < size; i++)
		text.Append(char(data[i]), 1);

	switch (selector % 6) {
	case 0: {
		// A field never holds its separator or a carriage return.
		char token = (argument & 0x80) ? char(argument & 0x7F) : ' ';
		int index = int(argument & 0x0F) - 1;
		BString field = MsnSession::Split(text, index, token);
		Check(field.Length() <= text.Length());
		Check(field.FindFirst(token) < 0 || token == '\0');
		Check(field.FindFirst('\r') < 0);
		break;
	}
	case 1: {
		BString start, rest;
		TwoParts(text, &start, &rest);
		BString end, haystack;
		TwoParts(rest, &end, &haystack);
		BString between = MsnSession::Between(haystack, start, end);
		Check(between.Length() <= haystack.Length());
		break;
	}
	case 2: {
		BString decoded(text);
		MsnSession::URLDecode(decoded);
		Check(decoded.Length() <= text.Length());
		// Text without a "%" comes back unchanged.
		if (text.FindFirst('%') < 0)
			Check(decoded == text);
		break;
	}
	case 3: {
		BNetAddress address = MsnSession::IPAddress(text);
		Check(BString(address.Host()).Length() <= text.Length());
		break;
	}
	case 4: {
		BString masked = MsnSession::MaskCredentials(text, argument & 1);
		Check(masked.Length() == text.Length());
		break;
	}
	case 5: {
		// Encoding then decoding gives the text back when it held no "%".
		if (text.FindFirst('%') >= 0)
			break;
		BString round(text);
		MsnSession::URLEncode(round);
		MsnSession::URLDecode(round);
		Check(round == text);
		break;
	}
	}
	return 0;
}

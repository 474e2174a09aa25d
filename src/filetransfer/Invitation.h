#ifndef CHIRPA_FILETRANSFER_INVITATION_H
#define CHIRPA_FILETRANSFER_INVITATION_H

#include <vector>

#include <String.h>
#include <SupportDefs.h>

// The body of an invitation message (text/x-msmsgsinvite): "Name: value"
// lines. Parse keeps the lines as they came; the typed getters check what
// they hand out, so nothing from a peer is used unchecked.
class Invitation {
public:
	Invitation();

	// False for a body that is not a list of "Name: value" lines (a line
	// without a colon, a name with a blank or a control character, a value
	// with a control character, more than kMaxLines lines).
	bool Parse(const BString& body);
	// The lines in the order they were set, each ending "\r\n", and a blank
	// line at the end, as other clients write them.
	BString Flatten() const;

	// Replaces the value of name, or adds the line at the end.
	void Set(const char* name, const BString& value);
	void Set(const char* name, int64 value);
	// The value of the first line named name (names compare without case),
	// "" when there is none.
	BString Value(const char* name) const;
	bool Has(const char* name) const;

	BString Command() const;
	BString ApplicationGUID() const;
	// Invitation-Cookie and AuthCookie: decimal numbers of 1 to 10 digits
	// below 2^32.
	bool Cookie(uint32* cookie) const;
	bool AuthCookie(uint32* cookie) const;
	// Application-FileSize: a decimal number below 2^53.
	bool FileSize(int64* size) const;
	// Port: a decimal number from 1 to 65535.
	bool Port(uint16* port) const;
	// The named field as a numeric IPv4 or IPv6 address, written back in a
	// canonical form for IPv4; false for anything else (a host name included).
	bool Address(const char* name, BString* address) const;

	static bool ParseCookie(const BString& text, uint32* cookie);
	static bool ParseNumber(const BString& text, uint64 limit, uint64* value);
	static bool ParseAddress(const BString& text, BString* address);

	static const char* const kFileTransferGUID;
	static const char* const kContentType;
	static constexpr int32 kMaxLines = 64;

private:
	struct Line {
		BString name;
		BString value;
	};
	std::vector<Line> lines;
};

#endif // CHIRPA_FILETRANSFER_INVITATION_H

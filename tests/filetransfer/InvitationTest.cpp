/*
 * Checks how the body of an invitation is read, written back and turned into numbers and
 * addresses. Parse accepts or refuses a body as a whole; the typed readers then judge one field
 * each and return false when its text does not fit, so a body may parse well and still give no
 * usable port.
 */
#include <gtest/gtest.h>

#include "Invitation.h"

namespace {

TEST(Invitation, ReadsTheLinesOfAnOfferAndWritesThemBack)
{
	const char* body = "Application-Name: File Transfer\r\n"
	                   "Application-GUID: {5D3E02AB-6190-11d3-BBBB-00C04F795683}\r\n"
	                   "Invitation-Command: INVITE\r\n"
	                   "Invitation-Cookie: 72341\r\n"
	                   "Application-File: holiday photo.jpg\r\n"
	                   "Application-FileSize: 123456\r\n"
	                   "Connectivity: N\r\n"
	                   "\r\n";
	Invitation invitation;
	ASSERT_TRUE(invitation.Parse(body));
	EXPECT_EQ(invitation.Command(), "INVITE");
	EXPECT_EQ(invitation.ApplicationGUID(), Invitation::kFileTransferGUID);
	// Names are looked up without regard to case.
	EXPECT_EQ(invitation.Value("application-file"), "holiday photo.jpg");
	uint32 cookie = 0;
	ASSERT_TRUE(invitation.Cookie(&cookie));
	EXPECT_EQ(cookie, 72341u);
	int64 size = 0;
	ASSERT_TRUE(invitation.FileSize(&size));
	EXPECT_EQ(size, 123456);
	// Byte for byte the same, so the order of the lines and the spelling of the names survive
	// parsing.
	EXPECT_EQ(invitation.Flatten(), body);

	// Bare line feeds and no final blank line are read the same.
	Invitation lf;
	ASSERT_TRUE(lf.Parse("Invitation-Command:CANCEL\nInvitation-Cookie: 9\nCancel-Code: REJECT"));
	EXPECT_EQ(lf.Command(), "CANCEL");
	EXPECT_EQ(lf.Value("Cancel-Code"), "REJECT");

	// With CR LF line ends, a lone line feed is part of a value.
	Invitation newline;
	ASSERT_TRUE(newline.Parse("Application-File: evil\nname.txt\r\nConnectivity: N\r\n"));
	EXPECT_EQ(newline.Value("Application-File"), "evil\nname.txt");
}


TEST(Invitation, RefusesBodiesThatAreNotNameValueLines)
{
	Invitation invitation;
	EXPECT_FALSE(invitation.Parse("Hello there\r\n"));
	EXPECT_FALSE(invitation.Parse(": no name\r\n"));
	EXPECT_FALSE(invitation.Parse("Bad Name: x\r\n"));
	EXPECT_FALSE(invitation.Parse("Bad\x01Name: x\r\n"));
	BString many;
	// Runs to kMaxLines inclusive, which makes one line more than is allowed.
	for (int i = 0; i <= Invitation::kMaxLines; i++)
		many << "X-" << i << ": y\r\n";
	EXPECT_FALSE(invitation.Parse(many));
}


TEST(Invitation, HandsOutOnlyCheckedNumbersAndAddresses)
{
	struct Case {
		const char* line;
		bool cookie;
		bool port;
		bool address;
		bool size;
	};
	// The limits show in neighbouring rows: 4294967295 is the largest 32-bit cookie and 4294967296
	// is refused; 65535 is the largest port and 65536 is refused. Zero will do as a cookie or a
	// size but not as a port. A size may exceed 32 bits, but 9007199254740992, which is 2 to the
	// power of 53, is too large.
	const Case cases[] = {
		{ "1", true, true, false, true },
		{ "4294967295", true, false, false, true },
		{ "4294967296", false, false, false, true },
		{ "65535", true, true, false, true },
		{ "65536", true, false, false, true },
		{ "0", true, false, false, true },
		{ "-1", false, false, false, false },
		{ "12ab", false, false, false, false },
		{ " 12", true, true, false, true }, // blanks after the colon are not part of the value
		{ "", false, false, false, false },
		{ "9007199254740992", false, false, false, false },
		{ "127.0.0.1", false, false, true, false },
		{ "10.1.2.300", false, false, false, false },
		{ "1.2.3", false, false, false, false },
		{ "1.2.3.4.5", false, false, false, false },
		{ "::1", false, false, true, false },
		{ "fe80::1:2", false, false, true, false },
		{ "1:2:3:4:5:6:7:8", false, false, true, false },
		{ "1::2::3", false, false, false, false },
		{ "example.com", false, false, false, false },
		{ "127.0.0.1 -x", false, false, false, false },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.line);
		Invitation invitation;
		BString body;
		// The same text goes into all five fields, so each row shows how the readers differ on it.
		body << "Invitation-Cookie: " << test.line << "\r\nAuthCookie: " << test.line
		     << "\r\nPort: " << test.line << "\r\nIP-Address: " << test.line
		     << "\r\nApplication-FileSize: " << test.line << "\r\n";
		ASSERT_TRUE(invitation.Parse(body));
		uint32 cookie;
		uint16 port;
		int64 size;
		BString address;
		EXPECT_EQ(invitation.Cookie(&cookie), test.cookie);
		EXPECT_EQ(invitation.AuthCookie(&cookie), test.cookie);
		EXPECT_EQ(invitation.Port(&port), test.port);
		EXPECT_EQ(invitation.Address("IP-Address", &address), test.address);
		EXPECT_EQ(invitation.FileSize(&size), test.size);
	}
	Invitation leadingZeros;
	ASSERT_TRUE(leadingZeros.Parse("IP-Address: 010.001.0.7\r\n"));
	BString address;
	ASSERT_TRUE(leadingZeros.Address("IP-Address", &address));
	// The parts are read as decimal and written without their zeros; read as octal, "010" would
	// have become 8.
	EXPECT_EQ(address, "10.1.0.7");
}

} // namespace

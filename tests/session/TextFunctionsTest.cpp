/*
 * Runs tables of inputs and expected results through the static text helpers of MsnSession, and
 * checks the MD5 class directly; no connection is needed. SCOPED_TRACE puts the row at hand into a
 * failure message, as the loops share their assertions. Where a row may hold a NUL, the text is
 * put into the BString byte by byte, because a conversion from a C string would stop there.
 */
#include <string>

#include <gtest/gtest.h>

#include <NetAddress.h>
#include <String.h>

#include "Md5.h"
#include "MsnSession.h"


// Fields count from 1, and the carriage return ends a field too: the LST line has four fields, its
// line feed is field 5, and field 6 is empty. Two blanks in a row enclose an empty field, so b is
// field 3 of "a  b".
TEST(Split, CutsFieldsAtTheTokenAndAtCarriageReturns)
{
	struct Case {
		const char* text;
		int index;
		char token;
		std::string expected;
	} cases[] = {
		{ "LST a@b.c Nick 11\r\n", 1, ' ', "LST" },
		{ "LST a@b.c Nick 11\r\n", 4, ' ', "11" },
		{ "LST a@b.c Nick 11\r\n", 5, ' ', "\n" },
		{ "LST a@b.c Nick 11\r\n", 6, ' ', "" },
		{ "a  b", 2, ' ', "" },
		{ "a  b", 3, ' ', "b" },
		{ "", 1, ' ', "" },
		{ "", 3, ' ', "" },
		{ "host:1863", 2, ':', "1863" },
		{ "no-separator", 1, ' ', "no-separator" },
		{ "no-separator", 2, ' ', "" },
		{ "trailing ", 2, ' ', "" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(::testing::PrintToString(std::string(c.text)) + " field "
		        + std::to_string(c.index));
		EXPECT_EQ(std::string(MsnSession::Split(c.text, c.index, c.token).String()), c.expected);
		// Field and Fields take no token and cut at blanks, so only the rows with a blank can be
		// compared with them.
		if (c.token != ' ')
			continue;
		// Several fields cut in one walk are the fields cut one by one.
		BString fields[3];
		// Fills three entries from field c.index on; rows that start near the end also cover
		// fields the text does not have.
		MsnSession::Fields(c.text, c.index, fields, 3);
		for (int i = 0; i < 3; i++) {
			EXPECT_EQ(std::string(fields[i].String()),
			        MsnSession::Field(c.text, c.index + i).String());
		}
	}
}


// A missing marker gives an empty text, and so does an end that stands only before the start:
// "a=1&b=2" has no "&" behind "b=".
TEST(Between, TakesTheTextBetweenTheFirstStartAndTheNextEnd)
{
	struct Case {
		const char* text;
		const char* start;
		const char* end;
		const char* expected;
	} cases[] = {
		{ "a=1&b=2&c", "b=", "&", "2" },
		{ "a=1&b=2", "x=", "&", "" },
		{ "a=1&b=2", "b=", "&", "" },
		// An end before the start does not count.
		{ "]x[value]", "[", "]", "value" },
		{ "<<>>", "<<", ">>", "" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_STREQ(MsnSession::Between(c.text, c.start, c.end).String(), c.expected);
	}
}


// Works on bytes, so é becomes the two escapes %C3%A9. The percent sign is escaped as well: %41
// goes out as %2541 and decodes to %41 again, not to A.
TEST(URLEncode, EscapesEveryByteButLettersDigitsAndDotAtUnderscoreDashTilde)
{
	struct Case {
		std::string text;
		const char* expected;
	} cases[] = {
		{ "a  b%c", "a%20%20b%25c" },
		{ "100% done", "100%25%20done" },
		{ "code %41 here", "code%20%2541%20here" },
		{ "Az09.@_-~", "Az09.@_-~" },
		{ "+&=/:;?#'\"<>", "%2B%26%3D%2F%3A%3B%3F%23%27%22%3C%3E" },
		{ "é☕", "%C3%A9%E2%98%95" },
		{ std::string("a\r\n\0\x7f\xff", 6), "a%0D%0A%00%7F%FF" },
		{ "", "" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.text);
		BString text;
		for (char byte : c.text)
			text.Append(byte, 1);
		MsnSession::URLEncode(text);
		EXPECT_STREQ(text.String(), c.expected);
		// What goes out comes back unchanged.
		MsnSession::URLDecode(text);
		EXPECT_EQ(std::string(text.String(), text.Length()), c.text);
	}
}


// An escape already in the account, such as %41, is left as it is. A line break would end the
// command early and turn the rest, here OUT, into a command of its own, so the result is empty
// instead.
TEST(AccountForWire, EscapesBlanksOnlyAndRefusesLineBreaksAndNul)
{
	EXPECT_STREQ(MsnSession::AccountForWire("new friend@x.com").String(), "new%20friend@x.com");
	EXPECT_STREQ(MsnSession::AccountForWire("a%41+b@x.com").String(), "a%41+b@x.com");
	BString nul("a@b.c");
	nul.Append('\0', 1);
	for (const BString& bad :
	        { BString("a@b.c\r\nOUT"), BString("a@b.c\n"), BString("\ra@b.c"), nul })
		EXPECT_TRUE(MsnSession::AccountForWire(bad).IsEmpty());
}


// The last long rows fix the length limit: 64 + 1 + 64 = 129 bytes pass, one byte more does not.
TEST(LooksLikeAccount, WantsOneAtWithTextOnBothSidesAndNoBlankOrControlByte)
{
	struct Case {
		std::string text;
		bool account;
	} cases[] = {
		{ "dave@example.com", true },
		{ "Dave D", false },
		{ "dave d@example.com", false },
		{ "@example.com", false },
		{ "dave@", false },
		{ "a@b@c", false },
		{ "dave\t@example.com", false },
		{ "dave@example.com\x7f", false },
		{ std::string("a@b\0c", 5), false },
		{ std::string(64, 'a') + "@" + std::string(64, 'b'), true },
		{ std::string(64, 'a') + "@" + std::string(65, 'b'), false },
		{ "", false },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.text);
		BString text;
		for (char byte : c.text)
			text.Append(byte, 1);
		EXPECT_EQ(MsnSession::LooksLikeAccount(text), c.account);
	}
}


// A percent sign without two hex digits behind it is kept and the walk goes on with the next byte:
// in "%%41" the first sign stays and %41 becomes A.
TEST(URLDecode, DecodesEachEscapeOnceAndKeepsStrayPercentSigns)
{
	struct Case {
		const char* text;
		const char* expected;
	} cases[] = {
		{ "%20", " " },
		{ "John%20Doe", "John Doe" },
		{ "%2520", "%20" }, // a decoded "%" is not decoded again
		{ "%4a%4A", "JJ" },
		{ "100%", "100%" },
		{ "%2", "%2" },
		{ "%zz%20", "%zz " },
		{ "%%41", "%A" },
		{ "", "" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.text);
		BString text(c.text);
		MsnSession::URLDecode(text);
		EXPECT_STREQ(text.String(), c.expected);
	}
}


// The host is kept even when the port is missing or unusable, and the port is then 0. Cut down to
// 16 bits, 65537 would have become port 1.
TEST(IPAddress, TakesHostAndPortApart)
{
	struct Case {
		const char* text;
		const char* host;
		uint16 port;
	} cases[] = {
		{ "207.46.106.145:1863", "207.46.106.145", 1863 },
		{ "207.46.106.145", "207.46.106.145", 0 },
		{ "localhost:x", "localhost", 0 },
		// A port out of range refuses instead of wrapping round to another.
		{ "h:65537", "h", 0 },
		{ "h:-1", "h", 0 },
		{ "h:99999999999999999999", "h", 0 },
		{ "h:65535", "h", 65535 },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.text);
		BNetAddress address = MsnSession::IPAddress(c.text);
		EXPECT_STREQ(address.Host(), c.host);
		EXPECT_EQ(address.Port(), c.port);
	}
}


// The whole field must be digits: a sign, a blank or a trailing letter gives 0, as does a value
// above 100000. A caller cannot tell these from a real 0.
TEST(Count, IsABoundedNonNegativeNumberOrZero)
{
	struct Case {
		const char* field;
		int32 count;
	} cases[] = {
		{ "0", 0 },
		{ "7", 7 },
		{ "100000", 100000 },
		{ "100001", 0 },
		{ "-5", 0 },
		{ "-99999999999999999999", 0 },
		{ "99999999999999999999", 0 },
		{ "+3", 0 },
		{ "3x", 0 },
		{ "", 0 },
		{ " 4", 0 },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.field);
		EXPECT_EQ(MsnSession::Count(c.field), c.count);
	}
}


// The command, its fields and the direction decide what is hidden: the same RNG line is masked
// when received and left alone when sent. Each hidden character becomes one asterisk, 9 for
// t=ab&p=cd, so the line keeps its length.
TEST(MaskCredentials, HidesTheSecretFieldOfEachCredentialLine)
{
	struct Case {
		const char* text;
		bool sent;
		const char* expected;
	} cases[] = {
		{ "USR 7 TWN S t=ab&p=cd\r\n", true, "USR 7 TWN S *********\r\n" },
		{ "USR 1 me@x.com 17.3\r\n", true, "USR 1 me@x.com ****\r\n" },
		{ "ANS 1 me@x.com 17.3 991\r\n", true, "ANS 1 me@x.com **** 991\r\n" },
		{ "XFR 9 SB 1.2.3.4:1863 CKI 17.3\r\n", false, "XFR 9 SB 1.2.3.4:1863 CKI ****\r\n" },
		{ "RNG 99 1.2.3.4:1863 CKI 17.3 a@b.c A\r\n", false,
		        "RNG 99 1.2.3.4:1863 CKI **** a@b.c A\r\n" },
		// Lines that carry no secret, or a secret in the other direction.
		{ "USR 2 TWN I me@x.com\r\n", true, "USR 2 TWN I me@x.com\r\n" },
		{ "XFR 3 NS 1.2.3.4:1863 0 5.6.7.8:1863\r\n", false,
		        "XFR 3 NS 1.2.3.4:1863 0 5.6.7.8:1863\r\n" },
		{ "USR 1 OK me@x.com Me\r\n", false, "USR 1 OK me@x.com Me\r\n" },
		{ "RNG 99 1.2.3.4:1863 CKI 17.3\r\n", true, "RNG 99 1.2.3.4:1863 CKI 17.3\r\n" },
		{ "USR 1\r\n", true, "USR 1\r\n" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_STREQ(MsnSession::MaskCredentials(c.text, c.sent).String(), c.expected);
	}
}


// MD5 adds at least one padding byte and an 8-byte length: 55 + 1 + 8 = 64 just fills a block,
// while 56 bytes would make 65 and spill into the next.
TEST(Md5Encrypt, MatchesTheReferenceSuite)
{
	struct Case {
		std::string text;
		const char* digest;
	} cases[] = {
		{ "", "d41d8cd98f00b204e9800998ecf8427e" },
		{ "a", "0cc175b9c0f1b6a831c399e269772661" },
		{ "abc", "900150983cd24fb0d6963f7d28e17f72" },
		{ "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
		{ "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
		{ "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
		        "d174ab98d277d9f5a5611c2c9f419d9f" },
		{ "1234567890123456789012345678901234567890123456789012345678901234567890"
		  "1234567890",
		        "57edf4a22be3c955ac49da2e2107b67a" },
		// 55 bytes pad within one block, 56 need a second.
		{ std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65" },
		{ std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218" },
		{ std::string(64, 'a'), "014842d480b571495a4a0363793f7367" },
		// A leading zero digit stays.
		{ "jk8ssl", "0000000018e6137ac2caab16074784a6" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.text);
		BString digest = MsnSession::Md5Encrypt(BString(c.text.c_str()));
		EXPECT_STREQ(digest.String(), c.digest);
		// 16 digest bytes at two digits each; a byte below 16 printed without its leading zero
		// would make the text shorter.
		EXPECT_EQ(digest.Length(), 32);
	}
}


// 200 bytes make five pieces of 37 and one of 15. The 64-byte block borders at 64, 128 and 192 all
// fall inside a piece, so bytes left over from one update must carry into the next.
TEST(MD5, GivesTheSameDigestWhenFedInPieces)
{
	std::string text(200, 'q');
	MD5 whole;
	whole.update(reinterpret_cast<unsigned char*>(text.data()), text.size());
	whole.finalize();
	MD5 pieces;
	for (size_t at = 0; at < text.size(); at += 37) {
		size_t length = std::min<size_t>(37, text.size() - at);
		pieces.update(reinterpret_cast<unsigned char*>(text.data() + at), length);
	}
	pieces.finalize();
	// getHash hands over an array that the caller has to free with delete[], as done below.
	char* a = whole.getHash();
	char* b = pieces.getHash();
	EXPECT_STREQ(a, b);
	delete[] a;
	delete[] b;
}

#include <string>

#include <gtest/gtest.h>

#include <String.h>

#include "MsnSession.h"

namespace {

BString
Bytes(const std::string& bytes)
{
	BString text;
	for (char c : bytes)
		text.Append(c, 1);
	return text;
}

} // namespace


// A NUL from the server behind a masked field used to end the logged line
// there; the log must show the whole line, the secret alone turned into
// asterisks.
TEST(FuzzRegression, MaskingKeepsTheLineBehindANul)
{
	BString line = Bytes(std::string("XFR 15 SB 1.2.3.4:1863 CKI 1726.19 \0tail\r\n", 42));
	BString masked = MsnSession::MaskCredentials(line, false);
	ASSERT_EQ(masked.Length(), line.Length());
	EXPECT_EQ(std::string(masked.String(), masked.Length()),
	        std::string("XFR 15 SB 1.2.3.4:1863 CKI ******* \0tail\r\n", 42));
}

/*
 * Stores, looks up and clears passwords in a real keyring service, and checks what the calls do
 * when the service is missing or locked. The fixture's tests run in the parent process against a
 * keyring that has answered a probe. The other two tests start this program again as a child with
 * a role: the child's branch makes the keyring calls, and the parent only checks how the child
 * ended.
 */
#include <gtest/gtest.h>

#include <Keyring.h>

#include "ChildTest.h"
#include "KeyringTestSupport.h"

namespace {

class KeyringTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// A skip or a failed assertion in SetUp keeps the test body from running, so no test
		// touches a keyring that is not ready.
		if (*ChildRole() != '\0')
			GTEST_SKIP() << "runs only in the parent";
		ASSERT_TRUE(WaitForKeyring("probe@keyring.test")) << "the test keyring never answered";
	}
};

} // namespace


TEST_F(KeyringTest, StoresReplacesAndClearsPerAccount)
{
	const char* first = "first@keyring.test";
	const char* second = "second@keyring.test";
	BString password;

	ASSERT_EQ(BKeyring::StorePassword(first, "one"), B_OK);
	ASSERT_EQ(BKeyring::StorePassword(second, "zwei ü"), B_OK);
	ASSERT_EQ(BKeyring::LookupPassword(first, &password), B_OK);
	EXPECT_STREQ(password.String(), "one");

	ASSERT_EQ(BKeyring::StorePassword(first, "uno"), B_OK);
	ASSERT_EQ(BKeyring::LookupPassword(first, &password), B_OK);
	EXPECT_STREQ(password.String(), "uno");

	ASSERT_EQ(BKeyring::ClearPassword(first), B_OK);
	// The password still holds "uno" from the lookup before, so the empty string below shows that
	// a failed lookup wipes it.
	EXPECT_EQ(BKeyring::LookupPassword(first, &password), B_NAME_NOT_FOUND);
	EXPECT_STREQ(password.String(), "");
	EXPECT_EQ(BKeyring::ClearPassword(first), B_OK) << "clearing nothing is not an error";

	// The second account was left alone while the first was replaced and cleared, and its
	// non-ASCII text comes back unchanged.
	ASSERT_EQ(BKeyring::LookupPassword(second, &password), B_OK);
	EXPECT_STREQ(password.String(), "zwei ü");
	EXPECT_EQ(BKeyring::ClearPassword(second), B_OK);
}


TEST_F(KeyringTest, RejectsTextTheServiceCannotCarry)
{
	BString password = "stale";
	// The byte ff never occurs in UTF-8, and the c3 used below opens a two-byte sequence that is
	// never finished. Account and password are both checked, each with the other one valid.
	EXPECT_EQ(BKeyring::LookupPassword("bad\xff@keyring.test", &password), B_BAD_VALUE);
	EXPECT_STREQ(password.String(), "");
	EXPECT_EQ(BKeyring::StorePassword("bad\xff@keyring.test", "x"), B_BAD_VALUE);
	EXPECT_EQ(BKeyring::StorePassword("good@keyring.test", "\xc3"), B_BAD_VALUE);
	EXPECT_EQ(BKeyring::StorePassword("good@keyring.test", NULL), B_BAD_VALUE);
}


// Without a session bus every call fails on its own, quickly, and a lookup
// leaves the password empty.
TEST(KeyringWithoutBus, FailsAndKeepsNothing)
{
	// The child's branch has to come first: with this role, falling through would reach the skip
	// and test nothing.
	if (IsChild("nobus")) {
		BString password = "stale";
		EXPECT_NE(BKeyring::StorePassword("nobus@keyring.test", "secret"), B_OK);
		EXPECT_NE(BKeyring::LookupPassword("nobus@keyring.test", &password), B_OK);
		EXPECT_STREQ(password.String(), "");
		EXPECT_NE(BKeyring::ClearPassword("nobus@keyring.test"), B_OK);
		EndChild();
	}
	if (*ChildRole() != '\0')
		GTEST_SKIP();
	// D-Bus clients take the session bus from this variable, and the path given does not exist, so
	// the child cannot connect.
	EXPECT_EQ(RunChild("KeyringWithoutBus.*", "nobus",
	                  { "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/chirpa-bus", "DISPLAY" }),
	        kChildPassed);
}


// A locked keyring is unavailable: the lookup reports it instead of
// prompting, and a store that would need the user to unlock it gives up.
// Runs in a session of its own, since it locks the keyring.
TEST(KeyringLocked, CountsAsUnavailable)
{
	if (IsChild("locked")) {
		ASSERT_TRUE(WaitForKeyring("probe@keyring.test"));
		// Stored before locking, so one lookup below asks for an entry that exists and the other
		// for one that does not. Both must report B_NOT_ALLOWED; B_NAME_NOT_FOUND would claim
		// knowledge that a locked keyring does not give.
		ASSERT_EQ(BKeyring::StorePassword("locked@keyring.test", "secret"), B_OK);
		ASSERT_TRUE(LockDefaultCollection());
		BString password = "stale";
		EXPECT_EQ(BKeyring::LookupPassword("locked@keyring.test", &password), B_NOT_ALLOWED);
		EXPECT_STREQ(password.String(), "");
		EXPECT_EQ(BKeyring::LookupPassword("other@keyring.test", &password), B_NOT_ALLOWED);
		EXPECT_NE(BKeyring::StorePassword("other@keyring.test", "secret"), B_OK);
		EndChild();
	}
	if (*ChildRole() != '\0')
		GTEST_SKIP();
	// Without the script there is no separate session, and locking would hit the keyring that the
	// other tests use.
	if (SessionScript().empty())
		GTEST_SKIP() << "needs CHIRPA_SOURCE_DIR to find the session script";
	EXPECT_EQ(
	        RunChild("KeyringLocked.*", "locked", { "CHIRPA_SESSION_INNER" }, { SessionScript() }),
	        kChildPassed);
}

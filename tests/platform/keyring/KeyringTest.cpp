#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <Keyring.h>

#include "KeyringTestSupport.h"

extern char** environ;

namespace {

// A child that ran its test to the end exits with this instead of gtest's 0,
// so a filter that matches nothing cannot pass for a success.
constexpr int kChildPassed = 42;


const char*
ChildRole()
{
	const char* role = getenv("CHIRPA_KEYRING_CHILD");
	return role != NULL ? role : "";
}


[[noreturn]] void
EndChild()
{
	fflush(stdout);
	std::_Exit(::testing::Test::HasFailure() ? 1 : kChildPassed);
}


// Runs one test of this program in a child process with role set, its
// environment changed by overrides ("NAME=value", or "NAME" to remove it),
// and argv prefixed by wrapper when given. Returns the child's exit code.
int
RunChild(const char* test, const char* role, const std::vector<std::string>& overrides,
        const std::vector<std::string>& wrapper = {})
{
	std::vector<std::string> env;
	for (char** entry = environ; *entry != NULL; entry++) {
		std::string line = *entry;
		std::string name = line.substr(0, line.find('='));
		bool replaced = name == "CHIRPA_KEYRING_CHILD";
		for (const std::string& change : overrides)
			replaced |= change.substr(0, change.find('=')) == name;
		if (!replaced)
			env.push_back(line);
	}
	env.push_back(std::string("CHIRPA_KEYRING_CHILD=") + role);
	for (const std::string& change : overrides) {
		if (change.find('=') != std::string::npos)
			env.push_back(change);
	}

	std::vector<std::string> args = wrapper;
	args.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
	args.push_back(std::string("--gtest_filter=") + test);

	std::vector<char*> argv;
	for (std::string& arg : args)
		argv.push_back(arg.data());
	argv.push_back(NULL);
	std::vector<char*> envp;
	for (std::string& line : env)
		envp.push_back(line.data());
	envp.push_back(NULL);

	pid_t child;
	if (posix_spawn(&child, argv[0], NULL, NULL, argv.data(), envp.data()) != 0)
		return -1;
	int status = 0;
	if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}


class KeyringTest : public ::testing::Test {
protected:
	void SetUp() override
	{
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
	EXPECT_EQ(BKeyring::LookupPassword(first, &password), B_NAME_NOT_FOUND);
	EXPECT_STREQ(password.String(), "");
	EXPECT_EQ(BKeyring::ClearPassword(first), B_OK) << "clearing nothing is not an error";

	ASSERT_EQ(BKeyring::LookupPassword(second, &password), B_OK);
	EXPECT_STREQ(password.String(), "zwei ü");
	EXPECT_EQ(BKeyring::ClearPassword(second), B_OK);
}


TEST_F(KeyringTest, RejectsTextTheServiceCannotCarry)
{
	BString password = "stale";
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
	if (strcmp(ChildRole(), "nobus") == 0) {
		BString password = "stale";
		EXPECT_NE(BKeyring::StorePassword("nobus@keyring.test", "secret"), B_OK);
		EXPECT_NE(BKeyring::LookupPassword("nobus@keyring.test", &password), B_OK);
		EXPECT_STREQ(password.String(), "");
		EXPECT_NE(BKeyring::ClearPassword("nobus@keyring.test"), B_OK);
		EndChild();
	}
	if (*ChildRole() != '\0')
		GTEST_SKIP();
	EXPECT_EQ(RunChild("KeyringWithoutBus.*", "nobus",
	                  { "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/chirpa-bus", "DISPLAY" }),
	        kChildPassed);
}


namespace {

bool
LockDefaultCollection()
{
	SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, NULL, NULL);
	if (service == NULL)
		return false;
	SecretCollection* collection = secret_collection_for_alias_sync(
	        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, NULL, NULL);
	bool locked = false;
	if (collection != NULL) {
		GList* objects = g_list_append(NULL, collection);
		locked = secret_service_lock_sync(service, objects, NULL, NULL, NULL) > 0;
		g_list_free(objects);
		g_object_unref(collection);
	}
	g_object_unref(service);
	return locked;
}

} // namespace


// A locked keyring is unavailable: the lookup reports it instead of
// prompting, and a store that would need the user to unlock it gives up.
// Runs in a session of its own, since it locks the keyring.
TEST(KeyringLocked, CountsAsUnavailable)
{
	if (strcmp(ChildRole(), "locked") == 0) {
		ASSERT_TRUE(WaitForKeyring("probe@keyring.test"));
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
	const char* source = getenv("CHIRPA_SOURCE_DIR");
	if (source == NULL)
		GTEST_SKIP() << "needs CHIRPA_SOURCE_DIR to find the session script";
	EXPECT_EQ(RunChild("KeyringLocked.*", "locked", { "CHIRPA_SESSION_INNER" },
	                  { std::string(source) + "/tests/support/session-env" }),
	        kChildPassed);
}

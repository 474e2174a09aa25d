#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <Keyring.h>

#include "ChildTest.h"
#include "FaultSupport.h"
#include "KeyringTestSupport.h"
#include "MsnPreferences.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace {

const char* kAccount = "faults@example.com";
const char* kNoBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/chirpa-faults-bus";


// Items filed under account in any collection, locked ones included; asks
// the service directly, without unlocking anything.
int
CountKeyringItems(const char* account)
{
	SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, NULL, NULL);
	if (service == NULL)
		return -1;
	GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
	g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account));
	GList* items
	        = secret_service_search_sync(service, NULL, attributes, SECRET_SEARCH_ALL, NULL, NULL);
	int count = int(g_list_length(items));
	g_list_free_full(items, g_object_unref);
	g_hash_table_unref(attributes);
	g_object_unref(service);
	return count;
}


std::string
SettingsPath()
{
	return std::string(getenv("XDG_CONFIG_HOME")) + "/chirpasettings";
}

} // namespace


// No keyring at all (no session bus): the settings load without the
// password, and saving keeps the password the keyring already holds instead
// of clearing it.
TEST(SettingsFaults, KeyringAbsent)
{
	if (IsChild("absent")) {
		MsnPreferences preferences;
		EXPECT_STREQ(preferences.account.String(), kAccount);
		EXPECT_STREQ(preferences.Password().String(), "");
		preferences.groupmethod = 1;
		preferences.Save();
		EndChild();
	}
	if (*ChildRole() != '\0')
		GTEST_SKIP();
	ASSERT_TRUE(WaitForKeyring("probe@faults.test"));
	ASSERT_EQ(BKeyring::StorePassword(kAccount, "kept"), B_OK);
	TempFolder folder;
	WriteFile(folder.path + "/chirpasettings", SettingsFile(kAccount, 2));

	EXPECT_EQ(RunChild("SettingsFaults.KeyringAbsent", "absent",
	                  { kNoBus, "XDG_CONFIG_HOME=" + folder.path }),
	        kChildPassed);
	EXPECT_EQ(ReadFile(folder.path + "/chirpasettings"), SettingsFile(kAccount, 1));
	BString password;
	EXPECT_EQ(BKeyring::LookupPassword(kAccount, &password), B_OK);
	EXPECT_STREQ(password.String(), "kept");
	BKeyring::ClearPassword(kAccount);
}


// An older file's clear-text password with no keyring to take it: the
// file keeps the field through the save, and the first save that reaches a
// keyring moves the password there and drops the field.
TEST(SettingsFaults, KeyringAbsentKeepsTheOlderFilesPassword)
{
	if (IsChild("absent") || IsChild("reachable")) {
		MsnPreferences preferences;
		EXPECT_STREQ(preferences.Password().String(), "clear");
		preferences.groupmethod = 1;
		EXPECT_EQ(preferences.Save(), B_OK);
		EndChild();
	}
	if (*ChildRole() != '\0')
		GTEST_SKIP();
	ASSERT_TRUE(WaitForKeyring("probe@faults.test"));
	ASSERT_EQ(BKeyring::ClearPassword(kAccount), B_OK);
	TempFolder folder;
	std::string file = folder.path + "/chirpasettings";
	WriteFile(file, SettingsFile(kAccount, 2, "clear"));

	EXPECT_EQ(RunChild("SettingsFaults.KeyringAbsentKeepsTheOlderFilesPassword", "absent",
	                  { kNoBus, "XDG_CONFIG_HOME=" + folder.path }),
	        kChildPassed);
	EXPECT_EQ(ReadFile(file), SettingsFile(kAccount, 1, "clear"));

	EXPECT_EQ(RunChild("SettingsFaults.KeyringAbsentKeepsTheOlderFilesPassword", "reachable",
	                  { "XDG_CONFIG_HOME=" + folder.path }),
	        kChildPassed);
	EXPECT_EQ(ReadFile(file), SettingsFile(kAccount, 1));
	BString password;
	EXPECT_EQ(BKeyring::LookupPassword(kAccount, &password), B_OK);
	EXPECT_STREQ(password.String(), "clear");
	BKeyring::ClearPassword(kAccount);
}


// A locked keyring, and a change of password while it is locked (the store
// would need an unlock prompt that nobody answers): loading and saving go on
// without it, the file is written, and the password the keyring holds is not
// cleared for want of knowing it.
// Runs in a session of its own, since it locks the keyring.
TEST(SettingsFaults, KeyringLockedOrPrompting)
{
	if (IsChild("locked")) {
		ASSERT_TRUE(WaitForKeyring("probe@faults.test"));
		ASSERT_EQ(BKeyring::StorePassword(kAccount, "kept"), B_OK);
		WriteFile(SettingsPath(), SettingsFile(kAccount, 2));
		ASSERT_TRUE(LockDefaultCollection());
		{
			MsnPreferences preferences;
			EXPECT_STREQ(preferences.Password().String(), "");
			preferences.groupmethod = 1;
			preferences.Save();
			// The password the keyring could not tell is not cleared.
			EXPECT_EQ(CountKeyringItems(kAccount), 1);
			// Storing now needs an unlock prompt; nobody answers it (here the
			// prompter cannot even start), and the save still ends.
			preferences.SetPassword("changed");
			preferences.Save();
			EXPECT_STREQ(preferences.Password().String(), "changed");
		}
		EXPECT_EQ(ReadFile(SettingsPath()), SettingsFile(kAccount, 1));
		EndChild();
	}
	if (*ChildRole() != '\0')
		GTEST_SKIP();
	if (SessionScript().empty())
		GTEST_SKIP() << "needs CHIRPA_SOURCE_DIR to find the session script";
	TempFolder folder;
	EXPECT_EQ(RunChild("SettingsFaults.KeyringLockedOrPrompting", "locked",
	                  { "CHIRPA_SESSION_INNER", "XDG_CONFIG_HOME=" + folder.path },
	                  { SessionScript() }),
	        kChildPassed);
}


// A settings folder the user may read but not write, and a disk that is full
// (a file size limit stands in for it): saving fails and says why, the record
// in memory keeps the change, and the old settings file survives whole with no
// temporary file left beside it. (A missing folder is made: see the
// settings tests.)
TEST(SettingsFaults, ReadOnlyFolderAndFullDiskKeepTheOldFile)
{
	if (IsChild("read-only") || IsChild("disk-full")) {
		ASSERT_NO_FATAL_FAILURE(TakeWriteFaultRole(16));
		MsnPreferences preferences;
		EXPECT_EQ(preferences.groupmethod, 2);
		preferences.groupmethod = 1;
		bool readOnly = IsChild("read-only");
		EXPECT_EQ(preferences.Save(), readOnly ? B_PERMISSION_DENIED : B_FILE_TOO_LARGE);
		EXPECT_EQ(preferences.SaveProblem(),
		        ("Your settings could not be saved to " + SettingsPath() + ": "
		                + (readOnly ? "permission was denied."
		                            : "the file is larger than this program may write."))
		                .c_str());
		EXPECT_EQ(preferences.groupmethod, 1);
		EndChild();
	}
	if (*ChildRole() != '\0')
		GTEST_SKIP();

	for (const char* role : { "read-only", "disk-full" }) {
		SCOPED_TRACE(role);
		TempFolder base;
		std::string folder = base.path + "/config";
		ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
		std::string file = folder + "/chirpasettings";
		const std::string old = SettingsFile(kAccount, 2);
		WriteFile(file, old);
		if (std::string(role) == "read-only") {
			if (geteuid() == 0) {
				ASSERT_EQ(chmod(base.path.c_str(), 0755), 0);
				ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
				ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
			}
			ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
		}
		EXPECT_EQ(RunChild("SettingsFaults.ReadOnlyFolderAndFullDiskKeepTheOldFile", role,
		                  { kNoBus, "XDG_CONFIG_HOME=" + folder }),
		        kChildPassed);
		EXPECT_EQ(ReadFile(file), old);
		EXPECT_EQ(FolderEntries(folder), std::vector<std::string> { "chirpasettings" });
	}
}

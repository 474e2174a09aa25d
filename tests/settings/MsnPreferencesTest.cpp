/*
 * Checks how MsnPreferences loads its record from a flattened BMessage file, writes it back and
 * hands the password to the keyring. The fixture points XDG_CONFIG_HOME at a fresh folder before a
 * test builds an object; tests plant bytes with Write, let the constructor load them and compare
 * the file afterwards. Destruction saves as well, so the inner braces matter: many checks of the
 * file stand after the closing brace. The keyring outlives a single test, which is why SetUp
 * clears the entry of kAccount.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <Keyring.h>
#include <Message.h>

#include "FreedSecretWatch.h"
#include "KeyringTestSupport.h"
#include "MsnPreferences.h"
#include "ServerSettings.h"

namespace fs = std::filesystem;

namespace {

typedef std::vector<uint8> Bytes;

// The settings message of an R5 application: "Account" user@example.com,
// "Initialstatus" NLN, grouping 2, sorting 3, display 1.
// clang-format off
const Bytes kExample = {
	0x31, 0x42, 0x4f, 0x46, 0x01, 0x00, 0x00, 0x97, 0x97, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x01, 0x0b, 0x52, 0x54, 0x53, 0x43, 0x18, 0x07,
	0x41, 0x63, 0x63, 0x6f, 0x75, 0x6e, 0x74, 0x11, 0x00, 0x00, 0x00, 0x75,
	0x73, 0x65, 0x72, 0x40, 0x65, 0x78, 0x61, 0x6d, 0x70, 0x6c, 0x65, 0x2e,
	0x63, 0x6f, 0x6d, 0x00, 0x00, 0x00, 0x00, 0x0b, 0x52, 0x54, 0x53, 0x43,
	0x08, 0x0d, 0x49, 0x6e, 0x69, 0x74, 0x69, 0x61, 0x6c, 0x73, 0x74, 0x61,
	0x74, 0x75, 0x73, 0x04, 0x00, 0x00, 0x00, 0x4e, 0x4c, 0x4e, 0x00, 0x0f,
	0x47, 0x4e, 0x4f, 0x4c, 0x04, 0x0b, 0x47, 0x72, 0x6f, 0x75, 0x70, 0x6d,
	0x65, 0x74, 0x68, 0x6f, 0x64, 0x02, 0x00, 0x00, 0x00, 0x0f, 0x47, 0x4e,
	0x4f, 0x4c, 0x04, 0x0a, 0x53, 0x6f, 0x72, 0x74, 0x6d, 0x65, 0x74, 0x68,
	0x6f, 0x64, 0x03, 0x00, 0x00, 0x00, 0x0f, 0x47, 0x4e, 0x4f, 0x4c, 0x04,
	0x0d, 0x44, 0x69, 0x73, 0x70, 0x6c, 0x61, 0x79, 0x6d, 0x65, 0x74, 0x68,
	0x6f, 0x64, 0x01, 0x00, 0x00, 0x00, 0x00,
};
// clang-format on
const size_t kGroupmethodOffset = 101;

// The same with "Password" secret in the clear after "Account".
// clang-format off
const Bytes kExampleWithPassword = {
	0x31, 0x42, 0x4f, 0x46, 0x01, 0x00, 0x00, 0xb6, 0xb6, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x01, 0x0b, 0x52, 0x54, 0x53, 0x43, 0x18, 0x07,
	0x41, 0x63, 0x63, 0x6f, 0x75, 0x6e, 0x74, 0x11, 0x00, 0x00, 0x00, 0x75,
	0x73, 0x65, 0x72, 0x40, 0x65, 0x78, 0x61, 0x6d, 0x70, 0x6c, 0x65, 0x2e,
	0x63, 0x6f, 0x6d, 0x00, 0x00, 0x00, 0x00, 0x0b, 0x52, 0x54, 0x53, 0x43,
	0x10, 0x08, 0x50, 0x61, 0x73, 0x73, 0x77, 0x6f, 0x72, 0x64, 0x07, 0x00,
	0x00, 0x00, 0x73, 0x65, 0x63, 0x72, 0x65, 0x74, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x0b, 0x52, 0x54, 0x53, 0x43, 0x08, 0x0d, 0x49, 0x6e, 0x69,
	0x74, 0x69, 0x61, 0x6c, 0x73, 0x74, 0x61, 0x74, 0x75, 0x73, 0x04, 0x00,
	0x00, 0x00, 0x4e, 0x4c, 0x4e, 0x00, 0x0f, 0x47, 0x4e, 0x4f, 0x4c, 0x04,
	0x0b, 0x47, 0x72, 0x6f, 0x75, 0x70, 0x6d, 0x65, 0x74, 0x68, 0x6f, 0x64,
	0x02, 0x00, 0x00, 0x00, 0x0f, 0x47, 0x4e, 0x4f, 0x4c, 0x04, 0x0a, 0x53,
	0x6f, 0x72, 0x74, 0x6d, 0x65, 0x74, 0x68, 0x6f, 0x64, 0x03, 0x00, 0x00,
	0x00, 0x0f, 0x47, 0x4e, 0x4f, 0x4c, 0x04, 0x0d, 0x44, 0x69, 0x73, 0x70,
	0x6c, 0x61, 0x79, 0x6d, 0x65, 0x74, 0x68, 0x6f, 0x64, 0x01, 0x00, 0x00,
	0x00, 0x00,
};
// clang-format on

const char* const kAccount = "user@example.com";


// Gives the bytes a settings file with this message would hold; the buffer is sized first because
// Flatten writes into memory the caller provides.
Bytes
Flattened(const BMessage& message)
{
	Bytes bytes(size_t(message.FlattenedSize()));
	message.Flatten(reinterpret_cast<char*>(bytes.data()), ssize_t(bytes.size()));
	return bytes;
}


// The values a test expects of a loaded MsnPreferences. Tests fill it with a braced list, so the
// order of the fields matters.
struct Record {
	const char* account;
	const char* password;
	const char* initialstatus;
	int32 groupmethod;
	int32 sortmethod;
	int32 displaymethod;
};


void
ExpectRecord(const MsnPreferences& preferences, const Record& expected)
{
	EXPECT_STREQ(preferences.account.String(), expected.account);
	EXPECT_STREQ(preferences.Password().String(), expected.password);
	EXPECT_STREQ(preferences.initialstatus.String(), expected.initialstatus);
	EXPECT_EQ(preferences.groupmethod, expected.groupmethod);
	EXPECT_EQ(preferences.sortmethod, expected.sortmethod);
	EXPECT_EQ(preferences.displaymethod, expected.displaymethod);
}


// Asks the keyring directly, past MsnPreferences, to show what a save really stored. The lookup
// status is dropped, so a test that must see that the entry is gone calls LookupPassword itself.
BString
KeyringPassword(const char* account)
{
	BString password;
	BKeyring::LookupPassword(account, &password);
	return password;
}


// Each test gets its own settings folder below the session's private HOME,
// the default server settings and no password on file for kAccount.
class MsnPreferencesTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The static is set once for the whole program: the first test waits for the keyring, and
		// later ones reuse the answer, a failure included.
		static const bool keyringReady = WaitForKeyring("probe@settings.test");
		ASSERT_TRUE(keyringReady) << "the test keyring never answered";

		std::string pattern = (fs::temp_directory_path() / "chirpa-settings.XXXXXX").string();
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		base = pattern;
		folder = base / "config";
		// Write does not create the folder here, so it must exist before a test plants a file.
		fs::create_directory(folder);
		setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
		// CHIRPA_CONFIG could name a server settings file outside the test folder. Reload comes
		// after both environment changes so that the settings are read from the new place.
		unsetenv("CHIRPA_CONFIG");
		ServerSettings::Reload();
		ASSERT_EQ(BKeyring::ClearPassword(kAccount), B_OK);
	}

	void TearDown() override
	{
		std::error_code ignored;
		fs::remove_all(base, ignored);
	}

	fs::path File() const { return folder / "chirpasettings"; }

	void Write(const Bytes& bytes) const
	{
		std::ofstream out(File(), std::ios::binary | std::ios::trunc);
		out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
	}

	Bytes Read() const
	{
		std::ifstream in(File(), std::ios::binary);
		return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}

	// The order of a directory listing is unspecified; callers compare with a list of one name, so
	// it does not matter to them.
	std::vector<std::string> FolderEntries() const
	{
		std::vector<std::string> names;
		for (const fs::directory_entry& entry : fs::directory_iterator(folder))
			names.push_back(entry.path().filename().string());
		return names;
	}

	fs::path base;
	fs::path folder;
};

} // namespace


TEST_F(MsnPreferencesTest, LoadsWhatTheFolderHolds)
{
	// What a user without a readable file starts with: "@" and the default mail domain, ready for
	// a name to be put in front.
	const Record defaults = { "@hotmail.com", "", "NLN", 2, 3, 1 };

	BMessage noSort(0);
	noSort.AddString("Account", "nosort@example.com");
	noSort.AddString("Initialstatus", "AWY");
	noSort.AddInt32("Groupmethod", 1);
	noSort.AddInt32("Displaymethod", 4);

	// A field of the wrong type counts as absent: Groupmethod "3" as a string gives 2, and an
	// int16 Sortmethod of 1 gives 3. The account becomes "", not "@hotmail.com", since the message
	// itself was readable.
	BMessage wrongTypes(0);
	wrongTypes.AddInt32("Account", 7);
	wrongTypes.AddString("Initialstatus", "BSY");
	wrongTypes.AddString("Groupmethod", "3");
	wrongTypes.AddInt16("Sortmethod", 1);
	wrongTypes.AddInt32("Displaymethod", 2);
	wrongTypes.AddInt32("Password", 1);

	Bytes noNul = kExample;
	noNul[51] = 'X'; // the NUL that ends "user@example.com"
	Bytes badMagic = kExample;
	badMagic[0] = 'X';
	Bytes trailing = kExample;
	// The header gives the message size as 0x97 (151) bytes, so the 40 bytes added here lie
	// outside the message and must not spoil the load.
	trailing.insert(trailing.end(), 40, 0xd7);

	// A case with a prepare function sets up the path itself; for the others the entry of contents
	// at the same index is written. The two arrays must therefore keep the same order and length,
	// with empty fillers for the first two cases.
	struct Case {
		const char* name;
		std::function<void(const fs::path& file)> prepare;
		Record expected;
	} cases[] = {
		{ "no file", [](const fs::path&) {}, defaults },
		{ "a folder of that name", [](const fs::path& file) { fs::create_directory(file); },
		        defaults },
		{ "the worked example", nullptr, { kAccount, "", "NLN", 2, 3, 1 } },
		{ "no Sortmethod", nullptr, { "nosort@example.com", "", "AWY", 1, 3, 4 } },
		{ "fields of the wrong type", nullptr, { "", "", "BSY", 2, 3, 2 } },
		{ "data after the message", nullptr, { kAccount, "", "NLN", 2, 3, 1 } },
		// What cannot be read starts as no file (and is put aside: see below).
		{ "an empty file", nullptr, defaults },
		{ "not a message", nullptr, defaults },
		{ "a string without its NUL", nullptr, defaults },
		{ "a cut message", nullptr, defaults },
	};
	const Bytes contents[] = { {}, {}, kExample, Flattened(noSort), Flattened(wrongTypes), trailing,
		{}, badMagic, noNul, Bytes(kExample.begin(), kExample.begin() + 100) };

	for (size_t i = 0; i < std::size(cases); i++) {
		SCOPED_TRACE(cases[i].name);
		// The previous round may have left a folder here, or a file saved by its destructor, so
		// remove_all is used and runs before the next setup.
		fs::remove_all(File());
		if (cases[i].prepare)
			cases[i].prepare(File());
		else
			Write(contents[i]);
		MsnPreferences preferences;
		ExpectRecord(preferences, cases[i].expected);
	}
}


// An unreadable file still holds what the user had (an account at least):
// it is kept as chirpasettings.unreadable before anything is saved, an older
// kept file gives way, and the user is told once.
TEST_F(MsnPreferencesTest, UnreadableFileIsKeptAsideAndToldOnce)
{
	Bytes badMagic = kExample;
	badMagic[0] = 'X';
	// The first 100 bytes end inside the name Groupmethod, just before its last letter, while the
	// header still promises 151 bytes.
	const Bytes cut(kExample.begin(), kExample.begin() + 100);
	const fs::path kept = folder / "chirpasettings.unreadable";
	const std::string told
	        = "Your settings could not be read and were reset; the old file was kept as "
	        + kept.string() + ".";

	for (const Bytes& unreadable : { badMagic, cut }) {
		fs::remove_all(File());
		Write(unreadable);
		// Planted again in each round, to show below that the newer unreadable bytes replace it.
		std::ofstream(kept) << "an older kept file";
		{
			MsnPreferences preferences;
			ExpectRecord(preferences, { "@hotmail.com", "", "NLN", 2, 3, 1 });
			EXPECT_EQ(preferences.TakeReadProblem(), told.c_str());
			// Taking the text also clears it, which is how the user is told once.
			EXPECT_EQ(preferences.TakeReadProblem(), "");
			// With this account the defaults 2, 3, 1 and NLN make up exactly the record of
			// kExample, so the file saved at the closing brace can be compared with it byte for
			// byte.
			preferences.account = kAccount;
		}
		std::ifstream in(kept, std::ios::binary);
		EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
		        unreadable);
		EXPECT_EQ(Read(), kExample);
		MsnPreferences again;
		EXPECT_EQ(again.TakeReadProblem(), "") << "a readable file is not reported";
	}

	// Through a symbolic link the bytes it leads to are kept, and the file
	// it points to is not moved.
	fs::remove_all(File());
	// This folder lies outside the settings folder, so moving the target instead of copying its
	// bytes would show as a missing file.
	fs::create_directory(base / "elsewhere");
	{
		std::ofstream out(base / "elsewhere" / "settings", std::ios::binary);
		out.write(reinterpret_cast<const char*>(cut.data()), std::streamsize(cut.size()));
	}
	fs::create_symlink(base / "elsewhere" / "settings", File());
	{
		MsnPreferences preferences;
		EXPECT_EQ(preferences.TakeReadProblem(), told.c_str());
		EXPECT_TRUE(fs::exists(base / "elsewhere" / "settings"));
		preferences.account = "";
	}
	std::ifstream in(kept, std::ios::binary);
	EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), cut);

	// An empty file holds nothing to lose: nothing is kept or told.
	fs::remove_all(File());
	fs::remove(kept);
	Write({});
	MsnPreferences empty;
	EXPECT_EQ(empty.TakeReadProblem(), "");
	EXPECT_FALSE(fs::exists(kept));
}


TEST_F(MsnPreferencesTest, DefaultAccountTakesTheConfiguredMailDomain)
{
	// The unnamed stream is closed at the end of this statement, so the text is on disk before
	// Reload reads it. The preferences must be built after Reload, since the default account is
	// made from the domain in force then.
	std::ofstream(folder / "chirpa.conf") << "mail_domain = example.org\n";
	ServerSettings::Reload();
	MsnPreferences preferences;
	EXPECT_STREQ(preferences.account.String(), "@example.org");
}


TEST_F(MsnPreferencesTest, SavesTheWorkedExampleByteForByte)
{
	{
		MsnPreferences preferences;
		preferences.account = kAccount;
		preferences.initialstatus = "NLN";
	} // the destructor saves
	EXPECT_EQ(Read(), kExample);

	// Loading and saving changes nothing, and nothing is left beside it.
	{
		MsnPreferences preferences;
		// This object saves twice, here and in its destructor; neither may alter the bytes or
		// leave a helper file in the folder.
		preferences.Save();
	}
	EXPECT_EQ(Read(), kExample);
	EXPECT_EQ(FolderEntries(), std::vector<std::string> { "chirpasettings" });
}


TEST_F(MsnPreferencesTest, PasswordInTheFileMovesToTheKeyring)
{
	// This message is 182 bytes (0xb6) and the one without the password 151, so an overwrite that
	// did not shorten the file would leave 31 old bytes at the end.
	Write(kExampleWithPassword);
	{
		MsnPreferences preferences;
		ExpectRecord(preferences, { kAccount, "secret", "NLN", 2, 3, 1 });
		preferences.Save();
		EXPECT_EQ(Read(), kExample) << "the file is cut to the new message";
	}
	EXPECT_STREQ(KeyringPassword(kAccount).String(), "secret");

	// The file no longer holds a password, so this object can only get it from the keyring.
	MsnPreferences again;
	EXPECT_STREQ(again.Password().String(), "secret");
}


// The clear-text password of an older file is wiped from the bytes read and
// the message made of them before that memory goes back, and so is what a
// save wrote.
TEST_F(MsnPreferencesTest, AnOlderFilesPasswordLeavesNoFreedCopy)
{
	// The watch compares plain bytes, so the text is long and unusual to keep chance matches out
	// of the count.
	const char* const kSecret = "freed-but-not-forgotten";
	BMessage older(0);
	older.AddString("Account", kAccount);
	older.AddString("Password", kSecret);
	older.AddString("Initialstatus", "NLN");
	Write(Flattened(older));
	// The test's own copies must be gone before Start: the flattened bytes were freed at the end
	// of the Write statement, and this drops the fields of the message.
	older.MakeEmpty();

	FreedSecretWatch::Start(kSecret);
	{
		MsnPreferences preferences;
		BString password = preferences.Password();
		EXPECT_TRUE(password == kSecret);
		// The test's copy has to be wiped too, or its release at the closing brace would be
		// counted.
		password.Wipe();
		preferences.Save();
	}
	// Stop comes after the closing brace so that the blocks freed by the destructor are searched
	// as well, and before KeyringPassword, which returns a copy that nobody wipes.
	EXPECT_EQ(FreedSecretWatch::Stop(), 0);
	EXPECT_STREQ(KeyringPassword(kAccount).String(), kSecret);
	ASSERT_EQ(BKeyring::ClearPassword(kAccount), B_OK);
}


// A settings file that is a symbolic link (into a dotfiles folder, say) keeps
// the link: the file it leads to is replaced, and an older clear-text
// password leaves that file for the keyring.
TEST_F(MsnPreferencesTest, SymbolicLinkIsWrittenThrough)
{
	const fs::path elsewhere = base / "elsewhere";
	const fs::path target = elsewhere / "settings";
	struct Case {
		const char* name;
		std::function<void()> link;
		bool targetExists;
	};
	const Case cases[] = {
		{ "absolute link", [&] { fs::create_symlink(target, File()); }, true },
		{ "relative links in a chain",
		        [&] {
		            // A relative link is resolved from the folder it stands in:
		            // folder/../elsewhere/settings is base/elsewhere/settings. The settings file
		            // is then two links away from its bytes.
		            fs::create_symlink("../elsewhere/settings", folder / "middle");
		            fs::create_symlink("middle", File());
		        },
		        true },
		{ "dangling link", [&] { fs::create_symlink(target, File()); }, false },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		fs::remove_all(elsewhere);
		// This removes the link itself, not what it points to, and does not mind when there is
		// nothing to remove.
		fs::remove(File());
		fs::remove(folder / "middle");
		fs::create_directory(elsewhere);
		if (c.targetExists) {
			std::ofstream out(target, std::ios::binary);
			out.write(reinterpret_cast<const char*>(kExampleWithPassword.data()),
			        std::streamsize(kExampleWithPassword.size()));
		}
		c.link();
		{
			MsnPreferences preferences;
			// Behind a dangling link there is nothing to load, so the record is filled by hand to
			// give the same result as the other cases.
			if (!c.targetExists) {
				preferences.account = kAccount;
				preferences.SetPassword("secret");
			}
			ExpectRecord(preferences, { kAccount, "secret", "NLN", 2, 3, 1 });
			EXPECT_EQ(preferences.Save(), B_OK);
		}
		EXPECT_TRUE(fs::is_symlink(File()));
		// Read follows the link, so this compares the bytes of the target. The listing below shows
		// that no helper file stayed beside the target either.
		EXPECT_EQ(Read(), kExample);
		std::vector<std::string> inElsewhere;
		for (const fs::directory_entry& entry : fs::directory_iterator(elsewhere))
			inElsewhere.push_back(entry.path().filename().string());
		EXPECT_EQ(inElsewhere, std::vector<std::string> { "settings" });
		EXPECT_STREQ(KeyringPassword(kAccount).String(), "secret");
		// Otherwise the next case could find this password and pass without having stored its own.
		ASSERT_EQ(BKeyring::ClearPassword(kAccount), B_OK);
	}
}


TEST_F(MsnPreferencesTest, EmptyPasswordClearsTheKeyring)
{
	ASSERT_EQ(BKeyring::StorePassword(kAccount, "old"), B_OK);
	Write(kExample);
	{
		MsnPreferences preferences;
		// The file has no password, so "old" must come from the keyring entry stored above.
		EXPECT_STREQ(preferences.Password().String(), "old");
		preferences.SetPassword("");
	}
	BString password;
	// The status tells a removed entry from one that holds an empty password.
	EXPECT_EQ(BKeyring::LookupPassword(kAccount, &password), B_NAME_NOT_FOUND);
}


TEST_F(MsnPreferencesTest, GroupingChangedIsWrittenAtExit)
{
	Write(kExample);
	{
		MsnPreferences preferences;
		preferences.groupmethod = 3;
	}
	Bytes expected = kExample;
	// The int32 is stored with its low byte first, so going from 2 to 3 changes just this byte.
	expected[kGroupmethodOffset] = 3;
	EXPECT_EQ(Read(), expected);
	EXPECT_EQ(MsnPreferences().groupmethod, 3);
}


TEST_F(MsnPreferencesTest, FirstRunMakesAPrivateFolderAndFile)
{
	// Two levels are missing, base/missing and config below it. File follows the new value because
	// it builds its path from this member.
	folder = base / "missing" / "config";
	setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
	{
		MsnPreferences preferences;
		// Nothing is changed in this scope, yet a file is expected below: the destructor writes
		// the defaults on a first run.
		EXPECT_STREQ(preferences.account.String(), "@hotmail.com");
	}
	struct stat info;
	ASSERT_EQ(stat(folder.c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 0777, 0700u);
	ASSERT_EQ(stat(File().c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 0777, 0600u);
	EXPECT_STREQ(MsnPreferences().account.String(), "@hotmail.com");
}


TEST_F(MsnPreferencesTest, UnwritableFolderKeepsTheRecordAndLeavesNothing)
{
	// A folder under the file's own name makes the save fail whatever rights the user running the
	// test has.
	fs::create_directory(File());
	{
		MsnPreferences preferences;
		// Finding a folder in place of the file when loading is not yet a save problem; the text
		// appears after a failed Save.
		EXPECT_EQ(preferences.SaveProblem(), "");
		preferences.groupmethod = 1;
		EXPECT_EQ(preferences.Save(), B_IS_A_DIRECTORY);
		EXPECT_EQ(preferences.SaveProblem(),
		        ("Your settings could not be saved to " + File().string()
		                + ": a folder has the file's name.")
		                .c_str());
		EXPECT_EQ(preferences.groupmethod, 1);
	}
	EXPECT_TRUE(fs::is_directory(File()));
	// The destructor has run by now too, so no attempt to save may have left a helper file behind.
	EXPECT_EQ(FolderEntries(), std::vector<std::string> { "chirpasettings" });

	// A settings "folder" that is a file cannot be made at all.
	fs::remove_all(File());
	std::ofstream(base / "plain") << "x";
	// "plain" is a regular file, so no folder can be made below it.
	setenv("XDG_CONFIG_HOME", (base / "plain" / "config").c_str(), 1);
	MsnPreferences preferences;
	EXPECT_NE(preferences.Save(), B_OK);
	EXPECT_NE(preferences.SaveProblem(), "");
	EXPECT_STREQ(preferences.account.String(), "@hotmail.com");
}


// Mutated settings files (bit flips, overwritten bytes, cuts) must load as
// something and save a valid file, never crash or read out of bounds.
TEST_F(MsnPreferencesTest, SurvivesMutatedFiles)
{
	// The fixed seed gives the same mutations in each run, so the round number printed with a
	// failure is enough to reproduce it.
	std::mt19937 random(20061);
	for (int round = 0; round < 400; round++) {
		Bytes bytes = round % 2 == 0 ? kExampleWithPassword : kExample;
		int changes = 1 + int(random() % 4);
		for (int change = 0; change < changes; change++) {
			size_t at = random() % bytes.size();
			switch (random() % 3) {
			case 0:
				bytes[at] ^= uint8(1u << (random() % 8));
				break;
			case 1:
				bytes[at] = uint8(random() % 2 == 0 ? 0xff : 0x00);
				break;
			case 2:
				// at is below the current size, so this always shortens the data, down to nothing
				// when at is 0.
				bytes.resize(at);
				break;
			}
			// With no bytes left, the next change would take a remainder by zero.
			if (bytes.empty())
				break;
		}
		Write(bytes);
		{
			MsnPreferences preferences;
			// Keeps the keyring out of the save.
			preferences.account = "";
		}
		// Unflatten serves as the judge: whatever was loaded, the file saved at the closing brace
		// must be a whole message again.
		BMessage saved;
		Bytes written = Read();
		ASSERT_EQ(saved.Unflatten(
		                  reinterpret_cast<const char*>(written.data()), ssize_t(written.size())),
		        B_OK)
		        << "round " << round;
	}
}


TEST(MsnPreferences, DisplayTextShowsAccountAndNicknameAsTheDisplaySettingSays)
{
	// Settings 1 to 4 pick nickname, account, account with nickname, and nickname with account;
	// the values just outside, 0 and 5, give an empty text.
	struct Case {
		int32 display;
		const char* text;
	};
	const Case cases[] = {
		{ 1, "Zoë" },
		{ 2, "zoe@example.com" },
		{ 3, "zoe@example.com <Zoë>" },
		{ 4, "Zoë <zoe@example.com>" },
		{ 0, "" },
		{ 5, "" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.display);
		EXPECT_EQ(MsnPreferences::DisplayText(c.display, "zoe@example.com", "Zoë"), c.text);
	}
}

/*
 * Exercises the storage calls find_directory and create_directory and the classes BPath, BFile,
 * BEntry and BDirectory, mostly against real files. Tests that touch the disk build their paths
 * from a ScratchFolder, and the standard-folder tests steer find_directory by changing HOME and
 * the XDG variables through ScopedEnv. Where a test has a table of cases, a loop runs the rows
 * under SCOPED_TRACE, so a failure names its row. The environment and the umask belong to the
 * whole process, so these tests cannot share it with threads that depend on either.
 */
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <Directory.h>
#include <Entry.h>
#include <File.h>
#include <FindDirectory.h>
#include <Path.h>

#include "TestSupport.h"

namespace {

// A private folder for one test, removed with everything in it afterwards.
class ScratchFolder {
public:
	// mkdtemp overwrites the six X characters in place, so the pattern has to be a writable array
	// and not a string literal. The path is copied into the member before the array goes out of
	// scope.
	ScratchFolder()
	{
		char pattern[] = "/tmp/chirpa-storage.XXXXXX";
		path = mkdtemp(pattern);
	}
	// Locals declared after the folder are destroyed before it, so their files and environment
	// changes are gone by the time the tree is removed.
	~ScratchFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
	// Joins text and creates nothing; name may span several levels, as in "home/.config". The
	// result is a temporary, so a c_str() taken from it lasts to the end of the full expression.
	std::string Sub(const char* name) const { return path + "/" + name; }
	std::string path;
};


// Sets an environment variable for a scope and restores it.
class ScopedEnv {
public:
	// A null value unsets the variable, which is different from setting it to "". The name pointer
	// is kept for the destructor, so it must outlive the object; the value is copied by setenv and
	// may be a temporary.
	ScopedEnv(const char* name, const char* value)
	    : name(name)
	{
		// The old value has to be copied before the change, because setenv and unsetenv may
		// invalidate the pointer getenv returned.
		if (const char* old = getenv(name))
			saved = old;
		if (value != nullptr)
			setenv(name, value, 1);
		else
			unsetenv(name);
	}
	~ScopedEnv()
	{
		if (saved)
			setenv(name, saved->c_str(), 1);
		else
			unsetenv(name);
	}

private:
	const char* name;
	// Empty when the variable was unset before, so the destructor removes it instead of leaving an
	// empty value.
	std::optional<std::string> saved;
};


} // namespace


TEST(FindDirectory, SettingsAndDataFoldersFollowXdgElseHome)
{
	ScratchFolder scratch;
	struct Case {
		const char* name;
		// One value serves both XDG_CONFIG_HOME and XDG_DATA_HOME; nullopt leaves both unset.
		std::optional<std::string> xdg;
		std::string expectedSettings;
		std::string expectedData;
	} cases[] = {
		{ "absolute XDG folders", scratch.Sub("xdg"), scratch.Sub("xdg"), scratch.Sub("xdg") },
		{ "relative XDG folders are ignored", std::string("relative/config"),
		        scratch.Sub("home/.config"), scratch.Sub("home/.local/share") },
		{ "empty XDG folders are ignored", std::string(""), scratch.Sub("home/.config"),
		        scratch.Sub("home/.local/share") },
		{ "no XDG folders", std::nullopt, scratch.Sub("home/.config"),
		        scratch.Sub("home/.local/share") },
	};
	// The test itself creates neither home nor xdg in the scratch folder, so the lookups must give
	// a path without finding a folder there.
	ScopedEnv home("HOME", scratch.Sub("home").c_str());
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		// Set for one round and undone at its end, so no row sees another's value. The nullptr of
		// the last row also hides a value inherited from the environment the tests run in.
		ScopedEnv config("XDG_CONFIG_HOME", test.xdg ? test.xdg->c_str() : nullptr);
		ScopedEnv data("XDG_DATA_HOME", test.xdg ? test.xdg->c_str() : nullptr);
		BPath path;
		ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path), B_OK);
		EXPECT_EQ(std::string(path.Path()), test.expectedSettings);
		ASSERT_EQ(find_directory(B_USER_DATA_DIRECTORY, &path), B_OK);
		EXPECT_EQ(std::string(path.Path()), test.expectedData);
	}
	EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, nullptr), B_BAD_VALUE);
}


TEST(FindDirectory, DownloadsFolderFollowsUserDirsElseHomeDownloads)
{
	ScratchFolder scratch;
	ScopedEnv home("HOME", scratch.Sub("home").c_str());
	ScopedEnv xdg("XDG_CONFIG_HOME", scratch.Sub("config").c_str());
	// The folder must exist before the loop can create user-dirs.dirs in it.
	ASSERT_EQ(create_directory(scratch.Sub("config").c_str(), 0700), B_OK);
	struct Case {
		const char* name;
		// The XDG_DOWNLOAD_DIR line to put in the file; nullopt means no file at all. With HOME at
		// <scratch>/home, "$HOME/Fetched" must come out as <scratch>/home/Fetched.
		std::optional<std::string> line;
		std::string expected;
	} cases[] = {
		{ "no user-dirs.dirs", std::nullopt, scratch.Sub("home/Downloads") },
		{ "$HOME form", std::string("XDG_DOWNLOAD_DIR=\"$HOME/Fetched\""),
		        scratch.Sub("home/Fetched") },
		{ "absolute form", std::string("XDG_DOWNLOAD_DIR=\"") + scratch.Sub("elsewhere") + "\"",
		        scratch.Sub("elsewhere") },
		{ "home itself means unset", std::string("XDG_DOWNLOAD_DIR=\"$HOME/\""),
		        scratch.Sub("home/Downloads") },
		{ "relative is ignored", std::string("XDG_DOWNLOAD_DIR=\"Fetched\""),
		        scratch.Sub("home/Downloads") },
		{ "other variables are ignored", std::string("XDG_DOWNLOAD_DIR=\"$HOME/$OTHER\""),
		        scratch.Sub("home/Downloads") },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		std::string file = scratch.Sub("config/user-dirs.dirs");
		// Removes the previous row's file, so that a row without a line really has none. On the
		// first row there is nothing to remove, and the result is ignored.
		unlink(file.c_str());
		if (test.line) {
			// The BFile ends with this block, before find_directory reads the file. The comment
			// and the desktop entry ahead of the tested line check that the lookup skips what it
			// does not want.
			BFile dirs(file.c_str(), B_WRITE_ONLY | B_CREATE_FILE);
			std::string text = "# written by a test\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
			        + *test.line + "\n";
			dirs.Write(text.data(), text.size());
		}
		BPath path;
		ASSERT_EQ(find_directory(B_USER_DOWNLOADS_DIRECTORY, &path), B_OK);
		EXPECT_EQ(std::string(path.Path()), test.expected);
	}
	// The file still holds the last row, so the answer is again home/Downloads. The test has not
	// made home either, so both levels must be created.
	BPath made;
	ASSERT_EQ(find_directory(B_USER_DOWNLOADS_DIRECTORY, &made, true), B_OK);
	EXPECT_TRUE(BDirectory(made.Path()).InitCheck() == B_OK);
}


TEST(FindDirectory, CreateItMakesMissingFoldersPrivate)
{
	ScratchFolder scratch;
	// A fixed mask makes the result independent of the caller's. Under 022 a folder made with 0777
	// would end up 0755, so finding 0700 shows that the mode was asked for.
	mode_t oldMask = umask(022);
	// Without XDG_CONFIG_HOME the settings folder is HOME/.config, which gives two missing levels
	// to create.
	ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
	ScopedEnv home("HOME", scratch.Sub("new-home").c_str());
	BPath path;
	ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, true), B_OK);
	umask(oldMask);
	EXPECT_EQ(ModeOf(scratch.Sub("new-home")), 0700u);
	EXPECT_EQ(ModeOf(scratch.Sub("new-home/.config")), 0700u);
	EXPECT_TRUE(BDirectory(path.Path()).InitCheck() == B_OK);

	// An existing folder keeps its mode; a file in the way is an error.
	ASSERT_EQ(mkdir(scratch.Sub("open").c_str(), 0755), 0);
	EXPECT_EQ(create_directory(scratch.Sub("open/inner").c_str(), 0700), B_OK);
	EXPECT_EQ(ModeOf(scratch.Sub("open")), 0755u);
	// The unnamed BFile lives for this statement alone and leaves an empty file behind.
	BFile(scratch.Sub("plain").c_str(), B_WRITE_ONLY | B_CREATE_FILE);
	EXPECT_EQ(create_directory(scratch.Sub("plain/inner").c_str(), 0700), B_NOT_A_DIRECTORY);
}


TEST(BPath, NormalisesJoinsAndSplits)
{
	// A null leaf means the path stands alone. In "/a/./b/../c" the dot is dropped and ".."
	// cancels b, which leaves "/a/c".
	struct Case {
		const char* path;
		const char* leaf;
		const char* expected;
		const char* leafName;
	} cases[] = {
		{ "/a/b", "c", "/a/b/c", "c" },
		{ "/a//b/", nullptr, "/a/b", "b" },
		{ "/a/./b/../c", nullptr, "/a/c", "c" },
		{ "/", nullptr, "/", "" },
		{ "/a", "b/c", "/a/b/c", "c" },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.path);
		BPath path(test.path, test.leaf);
		ASSERT_EQ(path.InitCheck(), B_OK);
		EXPECT_STREQ(path.Path(), test.expected);
		EXPECT_STREQ(path.Leaf(), test.leafName);
	}
	BPath path("/a/b");
	EXPECT_EQ(path.Append("chirpasettings"), B_OK);
	EXPECT_STREQ(path.Path(), "/a/b/chirpasettings");
	// The refused append must leave the path unchanged: the parent taken next is still "/a/b".
	EXPECT_EQ(path.Append("/absolute"), B_BAD_VALUE);
	BPath parent;
	EXPECT_EQ(path.GetParent(&parent), B_OK);
	EXPECT_STREQ(parent.Path(), "/a/b");
	EXPECT_EQ(BPath("/").GetParent(&parent), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(BPath("/a", "/b").InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(BPath("").InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(BPath().Path(), nullptr);
}


TEST(BFile, WritesReadsResizesAndIsReplacedAtomicallyByRename)
{
	ScratchFolder scratch;
	std::string target = scratch.Sub("settings");
	std::string temporary = scratch.Sub("settings.tmp");
	{
		// Gives the later rename an existing file to replace, with 12 bytes so that old and new
		// contents differ in length.
		BFile old(target.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
		ASSERT_EQ(old.InitCheck(), B_OK);
		EXPECT_EQ(old.Write("old contents", 12), 12);
	}

	BFile file;
	// The mode takes effect when the file is created, so it has to be set before SetTo.
	file.SetCreationMode(0600);
	ASSERT_EQ(file.SetTo(temporary.c_str(), B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS), B_OK);
	EXPECT_EQ(ModeOf(temporary), 0600u);
	EXPECT_TRUE(file.IsReadable());
	EXPECT_TRUE(file.IsWritable());
	EXPECT_EQ(file.Write("hello world", 11), 11);
	EXPECT_EQ(file.Position(), 11);
	// Replaces bytes 6 to 10, turning "hello world" into "hello there"; the size stays 11.
	EXPECT_EQ(file.WriteAt(6, "there", 5), 5);
	off_t size = 0;
	EXPECT_EQ(file.GetSize(&size), B_OK);
	EXPECT_EQ(size, 11);
	EXPECT_EQ(file.SetSize(5), B_OK);
	EXPECT_EQ(file.GetSize(&size), B_OK);
	EXPECT_EQ(size, 5);
	char buffer[16] = {};
	// Asks for 16 bytes and gets the 5 that are left. The array started zeroed, so the text is
	// terminated for the comparison.
	EXPECT_EQ(file.ReadAt(0, buffer, sizeof(buffer)), 5);
	EXPECT_STREQ(buffer, "hello");
	EXPECT_EQ(file.ReadAt(50, buffer, sizeof(buffer)), 0);
	EXPECT_EQ(file.Seek(1, SEEK_SET), 1);
	EXPECT_EQ(file.Read(buffer, 2), 2);
	// The buffer now holds "elllo", since the read replaced just two bytes; hence the explicit
	// length.
	EXPECT_EQ(std::string(buffer, 2), "el");
	EXPECT_EQ(file.Sync(), B_OK);
	file.Unset();

	EXPECT_EQ(BFile(temporary.c_str(), B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS).InitCheck(),
	        B_FILE_EXISTS);
	BEntry entry(temporary.c_str());
	// Without the second argument an existing target is refused and the temporary file stays, so
	// the next call can still move it.
	EXPECT_EQ(entry.Rename("settings"), B_FILE_EXISTS);
	EXPECT_EQ(entry.Rename("settings", true), B_OK);
	EXPECT_FALSE(BEntry(temporary.c_str()).Exists());
	BPath renamed;
	EXPECT_EQ(entry.GetPath(&renamed), B_OK);
	EXPECT_EQ(std::string(renamed.Path()), target);

	BFile reader(target.c_str(), B_READ_ONLY);
	ASSERT_EQ(reader.InitCheck(), B_OK);
	EXPECT_FALSE(reader.IsWritable());
	// Five bytes, not twelve: the name now leads to the new contents.
	EXPECT_EQ(reader.Read(buffer, sizeof(buffer)), 5);
	EXPECT_EQ(reader.Write("x", 1), B_NOT_ALLOWED);

	EXPECT_EQ(BFile(scratch.Sub("missing").c_str(), B_READ_ONLY).InitCheck(), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(BFile(scratch.path.c_str(), B_READ_ONLY).InitCheck(), B_IS_A_DIRECTORY);
	EXPECT_EQ(BFile(nullptr, B_READ_ONLY).InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(BFile().Read(buffer, 1), B_NO_INIT);
}


TEST(BDirectory, ContainsEntriesOfTheAskedKinds)
{
	ScratchFolder scratch;
	BDirectory folder(scratch.path.c_str());
	ASSERT_EQ(folder.InitCheck(), B_OK);
	BFile(scratch.Sub("file").c_str(), B_WRITE_ONLY | B_CREATE_FILE);
	BDirectory sub;
	EXPECT_EQ(folder.CreateDirectory("sub", &sub), B_OK);
	EXPECT_EQ(sub.InitCheck(), B_OK);
	EXPECT_EQ(folder.CreateDirectory("sub"), B_FILE_EXISTS);
	ASSERT_EQ(symlink("file", scratch.Sub("link").c_str()), 0);

	// A symlink is judged as itself and not by its target, so "link" is no B_FILE_NODE although it
	// points to a file. An absolute path counts when it lies inside the folder.
	struct Case {
		std::string entry;
		int32 flags;
		bool contained;
	} cases[] = {
		{ "file", B_ANY_NODE, true },
		{ "file", B_FILE_NODE, true },
		{ "file", B_DIRECTORY_NODE, false },
		{ "sub", B_DIRECTORY_NODE, true },
		{ "link", B_SYMLINK_NODE, true },
		{ "link", B_FILE_NODE, false },
		{ "missing", B_ANY_NODE, false },
		{ scratch.Sub("file"), B_ANY_NODE, true },
		{ "/etc/passwd", B_ANY_NODE, false },
		{ "", B_ANY_NODE, false },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.entry);
		EXPECT_EQ(folder.Contains(test.entry.c_str(), test.flags), test.contained);
	}
	EXPECT_EQ(BDirectory(scratch.Sub("file").c_str()).InitCheck(), B_NOT_A_DIRECTORY);
	EXPECT_EQ(BDirectory(scratch.Sub("none").c_str()).InitCheck(), B_ENTRY_NOT_FOUND);
	EXPECT_FALSE(BDirectory().Contains("file"));

	// Despite the variable's name this is the folder "sub", which is still empty and can therefore
	// be removed.
	BEntry link(scratch.Sub("sub").c_str());
	EXPECT_TRUE(link.IsDirectory());
	EXPECT_EQ(link.Remove(), B_OK);
	EXPECT_FALSE(link.Exists());
}

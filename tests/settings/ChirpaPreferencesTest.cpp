/*
 * Checks how ChirpaPreferences parses, rewrites and bounds its "key = value" file. The fixture
 * sets XDG_CONFIG_HOME before a test builds a preferences object; tests then plant a file with
 * Write and compare what Read finds afterwards. Destroying an object saves its pending change, so
 * tests that look at the file after a change either call Save or close an inner scope first.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ChirpaPreferences.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own settings folder (XDG_CONFIG_HOME) in a temporary
// folder.
class ChirpaPreferencesTest : public ::testing::Test {
protected:
	// Only base exists after this; folder is left missing until Write makes it, so a test can also
	// see the preferences make it themselves.
	void SetUp() override
	{
		std::string pattern = (fs::temp_directory_path() / "chirpa-prefs.XXXXXX").string();
		// mkdtemp replaces the X characters inside pattern itself, so the path is valid for base
		// only after this call.
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		base = pattern;
		folder = base / "config";
		setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
	}

	void TearDown() override
	{
		// The error_code overloads do not throw, so a failed cleanup cannot turn into a test
		// failure.
		std::error_code ignored;
		fs::permissions(folder, fs::perms::owner_all, ignored);
		fs::remove_all(base, ignored);
	}

	fs::path File() const { return folder / "chirpa-preferences"; }

	void Write(const std::string& text) const
	{
		fs::create_directories(folder);
		std::ofstream(File(), std::ios::binary | std::ios::trunc) << text;
	}

	std::string Read() const
	{
		std::ifstream in(File(), std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}

	fs::path base;
	fs::path folder;
};


} // namespace


TEST_F(ChirpaPreferencesTest, TypedGettersFallBackToTheirDefaults)
{
	Write("yes = yes\nno = off\nmaybe = maybe\nnumber = -42\nbig = 99999999999\n"
	      "word = 12a\nname = Alice  Smith \n");
	ChirpaPreferences preferences;

	// Here the default is the opposite of the expected value, so the result must come from the
	// file. "maybe" is no boolean word and gives the default back.
	EXPECT_TRUE(preferences.GetBool("yes", false));
	EXPECT_FALSE(preferences.GetBool("no", true));
	EXPECT_TRUE(preferences.GetBool("maybe", true));
	EXPECT_FALSE(preferences.GetBool("missing", false));

	EXPECT_EQ(preferences.GetInt32("number", 7, -100, 100), -42);
	EXPECT_EQ(preferences.GetInt32("number", 7, 0, 100), 7); // outside the range
	// 99999999999 is above INT32_MAX (2147483647): the default comes back, not a clamped or
	// wrapped number.
	EXPECT_EQ(preferences.GetInt32("big", 7, INT32_MIN, INT32_MAX), 7);
	EXPECT_EQ(preferences.GetInt32("word", 7, INT32_MIN, INT32_MAX), 7);

	EXPECT_STREQ(preferences.GetString("name", "x").String(), "Alice  Smith");
	EXPECT_STREQ(preferences.GetString("missing", "x").String(), "x");
}


TEST_F(ChirpaPreferencesTest, SavingKeepsUnknownKeysAndCommentsAndDropsBadLines)
{
	Write("# written by a newer version\nfuture_option = 3\n  \ngarbage without equals\n"
	      "= no key\nkeep_history = true\nbad key = 1\nfuture_option = 4\n");
	{
		ChirpaPreferences preferences;
		preferences.SetBool("keep_history", false);
		preferences.SetString("line", "two\nlines");
		preferences.SetInt32("count", 12);
		ASSERT_EQ(preferences.Save(), B_OK);
	}
	// The repeated future_option keeps its first place with its last value, 4. New keys follow in
	// the order they were set, and the line break in "two\nlines" becomes a space so that the
	// value stays on one line.
	EXPECT_EQ(Read(),
	        "# written by a newer version\nfuture_option = 4\nkeep_history = false\n"
	        "line = two lines\ncount = 12\n");
	EXPECT_EQ(ModeOf(File()), mode_t(0600));
	// Nothing but the file is left in the folder.
	EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

	ChirpaPreferences again;
	EXPECT_FALSE(again.GetBool("keep_history", true));
	EXPECT_STREQ(again.GetString("line", "").String(), "two lines");
	EXPECT_EQ(again.GetInt32("count", 0, 0, 100), 12);
}


TEST_F(ChirpaPreferencesTest, AChangeIsWrittenWhenThePreferencesGo)
{
	{
		ChirpaPreferences preferences;
		EXPECT_TRUE(preferences.GetBool("keep_history", true));
		preferences.SetBool("keep_history", false);
	}
	EXPECT_EQ(Read(), "keep_history = false\n");
	// The missing settings folder is made private.
	EXPECT_EQ(ModeOf(folder), mode_t(0700));
}


TEST_F(ChirpaPreferencesTest, AHugeFileKeepsTheWholeLinesThatFitTheBound)
{
	std::string text = "first = 1\n";
	// The text grows past 102400 bytes, so "last" lies well beyond the 65536 bytes checked below
	// while "first" lies inside them.
	while (text.size() < 100 * 1024)
		text += "filler_" + std::to_string(text.size()) + " = x\n";
	Write(text + "last = 1\n");
	ChirpaPreferences preferences;
	EXPECT_EQ(preferences.GetInt32("first", 0, 0, 9), 1);
	EXPECT_EQ(preferences.GetInt32("last", 0, 0, 9), 0);
	ASSERT_EQ(preferences.Save(), B_OK);
	std::string saved = Read();
	EXPECT_LE(saved.size(), size_t(64 * 1024));
	EXPECT_EQ(saved.back(), '\n');
}


TEST_F(ChirpaPreferencesTest, AFailedSaveKeepsTheChangeForTheNextSave)
{
	// A folder in place of the file: the rename fails, for root too.
	fs::create_directories(File());
	ChirpaPreferences preferences;
	preferences.SetBool("keep_history", false);
	EXPECT_NE(preferences.Save(), B_OK);
	EXPECT_TRUE(fs::is_directory(File()));
	EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

	fs::remove(File());
	// SetBool is not called again: the value must have outlived the failed Save.
	EXPECT_EQ(preferences.Save(), B_OK);
	EXPECT_EQ(Read(), "keep_history = false\n");
}

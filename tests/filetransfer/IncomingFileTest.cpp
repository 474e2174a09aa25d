/*
 * Checks how a received file gets its name on disk and when it appears there. An offered name is
 * first reduced to one harmless component, then numbered if it is taken; the bytes go to a ".part"
 * file that gets the final name on Commit and is removed if the object goes away before that.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "IncomingFile.h"
#include "TransferTestSupport.h"

namespace {

TEST(IncomingFile, MakesOfferedNamesSafe)
{
	struct Case {
		std::string offered;
		std::string safe;
	};
	// Both kinds of slash separate folders, and only the last component counts. Leading dots and
	// blanks, trailing blanks and control characters go; if nothing is left, as after "dir/", a
	// fixed name steps in.
	const Case cases[] = {
		{ "report.pdf", "report.pdf" },
		{ "../../x", "x" },
		{ "/etc/passwd", "passwd" },
		{ "C:\\Users\\bob\\notes.txt", "notes.txt" },
		{ ".bashrc", "bashrc" },
		{ "...  .hidden", "hidden" },
		{ "line\nbreak\r.txt", "linebreak.txt" },
		{ std::string("nul\x01\x7f.bin"), "nul.bin" },
		{ "trailing   ", "trailing" },
		{ "", "received file" },
		{ "..", "received file" },
		{ "dir/", "received file" },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.offered);
		EXPECT_EQ(IncomingFile::SafeName(test.offered.c_str()), test.safe.c_str());
	}
}


TEST(IncomingFile, KeepsLongNamesWithinTheLimitWithoutSplittingCharacters)
{
	std::string stem;
	for (int i = 0; i < 200; i++)
		stem += "\xc3\xa9"; // 400 bytes of "é"
	BString safe = IncomingFile::SafeName((stem + ".tar.gz").c_str());
	EXPECT_LE(safe.Length(), IncomingFile::kMaxNameLength);
	std::string text = safe.String();
	EXPECT_EQ(text.substr(text.size() - 3), ".gz");
	EXPECT_EQ(text.substr(0, 2), "\xc3\xa9");
	// Every "é" whole: an even number of bytes before the extension.
	EXPECT_EQ((text.size() - 3) % 2, 0u);

	// The number adds seven bytes, " (1234)", so the stem has to give way again while the
	// extension stays.
	BString numbered = IncomingFile::NumberedName(safe, 1234);
	EXPECT_LE(numbered.Length(), IncomingFile::kMaxNameLength);
	EXPECT_NE(std::string(numbered.String()).find(" (1234).gz"), std::string::npos);
	EXPECT_EQ(IncomingFile::NumberedName("photo.jpg", 2), "photo (2).jpg");
	EXPECT_EQ(IncomingFile::NumberedName("README", 1), "README (1)");
}


TEST(IncomingFile, NeverReplacesAFileAndRemovesWhatIsNotCommitted)
{
	TempFolder folder;
	folder.Write("photo.jpg", "old");
	folder.Write("photo (1).jpg.part", "someone else's");

	IncomingFile file;
	ASSERT_EQ(file.Open(folder.Path().c_str(), "photo.jpg"), B_OK);
	// Number 1 is skipped because its ".part" name is taken, though "photo (1).jpg" itself is
	// free.
	EXPECT_EQ(file.Name(), "photo (2).jpg");
	EXPECT_TRUE(std::filesystem::exists(folder.Path() + "/photo (2).jpg.part"));
	ASSERT_EQ(file.Write("new", 3), B_OK);
	// Someone takes the name while the file arrives: it is left alone.
	folder.Write("photo (2).jpg", "raced");
	ASSERT_EQ(file.Commit(), B_OK);
	EXPECT_EQ(file.Name(), "photo (3).jpg");
	EXPECT_EQ(folder.Read("photo (3).jpg"), "new");
	EXPECT_EQ(folder.Read("photo.jpg"), "old");
	EXPECT_EQ(folder.Read("photo (2).jpg"), "raced");
	EXPECT_EQ(folder.Read("photo (1).jpg.part"), "someone else's");

	{
		IncomingFile broken;
		ASSERT_EQ(broken.Open(folder.Path().c_str(), "broken.bin"), B_OK);
		ASSERT_EQ(broken.Write("half", 4), B_OK);
	}
	EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/broken.bin.part"));
	// The four are photo.jpg, photo (1).jpg.part, photo (2).jpg and photo (3).jpg.
	EXPECT_EQ(folder.Count(), 4);
}

} // namespace

/*
 * Checks that BMallocIO acts like a file in memory, with a position shared by Read, Write and
 * Seek.
 */
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

#include <DataIO.h>


TEST(BMallocIO, GrowsOnWriteAndReadsBackThroughThePosition)
{
	BMallocIO io;
	EXPECT_EQ(io.Write("abc", 3), 3);
	EXPECT_EQ(io.Position(), 3);
	// A write past the end fills the gap with zero bytes.
	EXPECT_EQ(io.WriteAt(5, "z", 1), 1);
	ASSERT_EQ(io.BufferLength(), 6u);
	EXPECT_EQ(memcmp(io.Buffer(), "abc\0\0z", 6), 0);

	EXPECT_EQ(io.Seek(1, SEEK_SET), 1);
	char buffer[8] = {};
	EXPECT_EQ(io.Read(buffer, 2), 2);
	EXPECT_STREQ(buffer, "bc");
	EXPECT_EQ(io.Position(), 3);
	// With 6 bytes stored, one back from the end is 5, and one back from there is 4.
	EXPECT_EQ(io.Seek(-1, SEEK_END), 5);
	EXPECT_EQ(io.Seek(-1, SEEK_CUR), 4);
	EXPECT_EQ(io.ReadAt(6, buffer, sizeof(buffer)), 0);

	EXPECT_EQ(io.Seek(-10, SEEK_SET), B_BAD_VALUE);
	EXPECT_EQ(io.WriteAt(-1, "x", 1), B_BAD_VALUE);
	// Sizes of 2^40 bytes must fail with an error and leave the object usable.
	EXPECT_EQ(io.WriteAt(off_t(1) << 40, "x", 1), B_NO_MEMORY);
	EXPECT_EQ(io.SetSize(off_t(1) << 40), B_NO_MEMORY);

	EXPECT_EQ(io.SetSize(2), B_OK);
	off_t size = 0;
	EXPECT_EQ(io.GetSize(&size), B_OK);
	EXPECT_EQ(size, 2);
}

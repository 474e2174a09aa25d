/*
 * Checks that BList keeps plain pointers in order through inserting, removing, copying and
 * sorting, and that bad indexes are reported by the return value.
 */
#include <cstring>
#include <gtest/gtest.h>

#include <List.h>

namespace {

// The sort passes the addresses of list slots, so each argument is dereferenced once to reach the
// text.
int
CompareText(const void* a, const void* b)
{
	return strcmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

} // namespace


TEST(BList, KeepsPointersInOrderThroughEdits)
{
	char a[] = "a", b[] = "b", c[] = "c", d[] = "d";
	BList list;
	EXPECT_TRUE(list.IsEmpty());
	EXPECT_EQ(list.ItemAt(0), nullptr);
	EXPECT_EQ(list.FirstItem(), nullptr);

	list.AddItem(a);
	list.AddItem(c);
	EXPECT_TRUE(list.AddItem(b, 1));
	EXPECT_FALSE(list.AddItem(d, 9));
	EXPECT_FALSE(list.AddItem(d, -1));
	ASSERT_EQ(list.CountItems(), 3);
	EXPECT_EQ(list.ItemAt(1), b);
	EXPECT_EQ(list.LastItem(), c);
	EXPECT_EQ(list.IndexOf(c), 2);
	EXPECT_TRUE(list.HasItem(a));
	EXPECT_FALSE(list.HasItem(d));
	EXPECT_EQ(list.ItemAt(3), nullptr);
	EXPECT_EQ(list.ItemAt(-1), nullptr);

	BList copy(list);
	EXPECT_TRUE(list.RemoveItem(b));
	EXPECT_FALSE(list.RemoveItem(d));
	// The cast selects removal by index; a bare 0 could also be a null item pointer.
	EXPECT_EQ(list.RemoveItem(int32(0)), a);
	EXPECT_EQ(list.RemoveItem(int32(5)), nullptr);
	EXPECT_EQ(list.CountItems(), 1);
	EXPECT_EQ(copy.CountItems(), 3);

	// Appending the list to itself doubles 3 items to 6. Removing 99 from index 2 clamps to the
	// end and leaves a and b.
	copy.AddList(&copy);
	EXPECT_EQ(copy.CountItems(), 6);
	EXPECT_TRUE(copy.RemoveItems(2, 99));
	EXPECT_EQ(copy.CountItems(), 2);
	EXPECT_TRUE(copy.ReplaceItem(0, d));
	EXPECT_FALSE(copy.ReplaceItem(2, d));
	EXPECT_EQ(copy.FirstItem(), d);

	copy.AddItem(a);
	copy.SortItems(CompareText);
	EXPECT_EQ(copy.ItemAt(0), a);
	EXPECT_EQ(copy.ItemAt(1), b);
	EXPECT_EQ(copy.ItemAt(2), d);

	copy.MakeEmpty();
	EXPECT_TRUE(copy.IsEmpty());
}

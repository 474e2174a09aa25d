#include <gtest/gtest.h>

#include <List.h>

#include "Contact.h"
#include "Group.h"


TEST(Contact, KeepsItsNameWhenTheNicknameChanges)
{
	Contact contact("a@b.c", "X", "FLN");
	contact.SetNickname("Y");
	EXPECT_STREQ(contact.GetNickname().String(), "Y");
	EXPECT_STREQ(contact.GetName().String(), "X");
	contact.SetName("Z");
	EXPECT_STREQ(contact.GetName().String(), "Z");
	EXPECT_STREQ(contact.GetAccount().String(), "a@b.c");
}


TEST(Contact, IsOnlineForEveryStatusButFLN)
{
	for (const char* status : { "NLN", "AWY", "IDL", "BSY", "BRB", "PHN", "LUN", "HDN", "" }) {
		SCOPED_TRACE(status);
		EXPECT_TRUE(Contact("a", "a", status).Online());
	}
	EXPECT_FALSE(Contact("a", "a", "FLN").Online());
}


TEST(Group, CountsEntriesAsListedDuplicatesIncluded)
{
	Group group("Friends", 3);
	EXPECT_EQ(group.GetSize(), 0);
	EXPECT_EQ(group.GetNbOnline(), 0);

	Contact online("a", "a", "NLN");
	Contact offline("b", "b", "FLN");
	group.AddContact(&online);
	group.AddContact(&online);
	group.AddContact(&offline);
	EXPECT_EQ(group.GetSize(), 3);
	EXPECT_EQ(group.GetNbOnline(), 2);

	BList snapshot = group.GetContacts();
	group.RemoveContact(&online);
	EXPECT_EQ(group.GetSize(), 2);
	EXPECT_EQ(group.GetNbOnline(), 1);
	EXPECT_EQ(snapshot.CountItems(), 3);
	EXPECT_TRUE(group.HasContact(&online)); // its second entry is still there
	group.RemoveContact(&online);
	EXPECT_FALSE(group.HasContact(&online));
	group.RemoveContact(&online); // no longer listed: unchanged
	EXPECT_EQ(group.GetSize(), 1);
	EXPECT_TRUE(group.HasContact(&offline));
	EXPECT_EQ(group.GetIndex(), 3);
	EXPECT_STREQ(group.GetName().String(), "Friends");
}

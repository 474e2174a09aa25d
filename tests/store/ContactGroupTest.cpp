#include <memory>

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


// The online count follows every change between offline and online of the
// contacts listed (once per entry, in every group listing them), and either
// side may go first without the other keeping a stale link.
TEST(Group, OnlineCountFollowsStatusChangesAndLifetimes)
{
	auto friends = std::make_unique<Group>("Friends", 1);
	Group work("Work", 2);
	auto a = std::make_unique<Contact>("a", "a", "FLN");
	Contact b("b", "b", "NLN");
	friends->AddContact(a.get());
	friends->AddContact(a.get());
	friends->AddContact(&b);
	work.AddContact(a.get());
	EXPECT_EQ(friends->GetNbOnline(), 1);
	EXPECT_EQ(work.GetNbOnline(), 0);

	struct Step {
		Contact* contact;
		const char* status;
		int friendsOnline;
		int workOnline;
	};
	const Step steps[] = {
		{ a.get(), "NLN", 3, 1 }, // listed twice in Friends
		{ a.get(), "AWY", 3, 1 }, // online to online: no change
		{ &b, "HDN", 3, 1 },
		{ &b, "FLN", 2, 1 },
		{ a.get(), "FLN", 0, 0 },
		{ a.get(), "IDL", 2, 1 },
	};
	for (const Step& step : steps) {
		SCOPED_TRACE(step.status);
		step.contact->SetStatus(step.status);
		EXPECT_EQ(friends->GetNbOnline(), step.friendsOnline);
		EXPECT_EQ(work.GetNbOnline(), step.workOnline);
	}

	friends->RemoveContact(a.get());
	EXPECT_EQ(friends->GetNbOnline(), 1);
	a->SetStatus("FLN");
	EXPECT_EQ(friends->GetNbOnline(), 0);
	a->SetStatus("NLN");

	// The group goes first: the contacts' later changes touch nothing freed.
	friends.reset();
	b.SetStatus("NLN");
	a->SetStatus("FLN");
	EXPECT_EQ(work.GetNbOnline(), 0);
	a->SetStatus("NLN");
	// The contact goes first: the group no longer lists or counts it.
	a.reset();
	EXPECT_EQ(work.GetSize(), 0);
	EXPECT_EQ(work.GetNbOnline(), 0);
	EXPECT_EQ(work.GetContacts().CountItems(), 0);
}

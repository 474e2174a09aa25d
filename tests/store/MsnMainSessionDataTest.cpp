#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <List.h>
#include <Message.h>

#include "Contact.h"
#include "EventCodes.h"
#include "EventRecorder.h"
#include "Group.h"
#include "MsnMainSessionData.h"
#include "MsnSession.h"

namespace {

// Records the store's events in order.
class StoreTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		recorder = EventRecorder::Create();
		store.Subscribe(recorder.get());
	}

	// The codes raised since the last call, the contact each one names, and
	// the lists each one carries (0 for none).
	std::vector<uint32> TakeCodes(
	        std::vector<Contact*>* contacts = NULL, std::vector<int32>* lists = NULL)
	{
		EXPECT_TRUE(recorder->Sync());
		std::vector<BMessage> events = recorder->Events();
		std::vector<uint32> codes;
		for (size_t i = seen; i < events.size(); i++) {
			codes.push_back(events[i].what);
			if (contacts != NULL) {
				void* contact = NULL;
				events[i].FindPointer("Contact", &contact);
				contacts->push_back(static_cast<Contact*>(contact));
			}
			if (lists != NULL)
				lists->push_back(events[i].GetInt32("lists", 0));
		}
		seen = events.size();
		return codes;
	}

	MsnMainSessionData store;
	EventRecorder::Holder recorder;
	size_t seen = 0;
};

using Codes = std::vector<uint32>;

} // namespace


TEST_F(StoreTest, OwnDataSettersRaiseTheirEventEveryTime)
{
	store.SetAccount("me@x.com");
	store.SetNickname("Me");
	store.SetStatus("NLN");
	store.SetStatus("NLN");
	store.SetPolicy(true);
	store.SetPrivacy(true);
	EXPECT_EQ(TakeCodes(),
	        (Codes { kAccountChanged, kNicknameChanged, kStatusChanged, kStatusChanged,
	                kPolicyChanged, kPrivacyChanged }));
	EXPECT_STREQ(store.GetAccount().String(), "me@x.com");
	EXPECT_STREQ(store.GetNickname().String(), "Me");
	EXPECT_STREQ(store.GetStatus().String(), "NLN");
	EXPECT_TRUE(store.GetPolicy());
	EXPECT_TRUE(store.GetPrivacy());
}


TEST_F(StoreTest, ListedContactGoesOnEachListInOrderAndIntoItsGroup)
{
	store.AddGroup("Other Contacts", 0);
	store.AddGroup("Friends", 3);
	// Groups are known by their numbers: the same number listed again (a
	// new synchronisation after a rename elsewhere) renames the group.
	store.AddGroup("Friends", 3);
	store.AddGroup("Renamed", 3);
	EXPECT_EQ(TakeCodes(), (Codes { kGroupAdded, kGroupAdded, kGroupChanged }));
	EXPECT_EQ(store.GetGroups().CountItems(), 2);
	EXPECT_EQ(store.FindGroupByName("Friends"), nullptr);

	// One event for the line, naming every list it joined.
	std::vector<Contact*> named;
	std::vector<int32> lists;
	store.AddContact("a@b.c", "A", 11, 0);
	EXPECT_EQ(TakeCodes(&named, &lists), (Codes { kContactListed }));
	EXPECT_EQ(lists, (std::vector<int32> { 11 }));
	Contact* contact = store.FindContact("a@b.c");
	ASSERT_NE(contact, nullptr);
	EXPECT_EQ(named, (std::vector<Contact*> { contact }));
	EXPECT_STREQ(contact->GetStatus().String(), "FLN");
	EXPECT_TRUE(store.Allowed("a@b.c"));
	EXPECT_FALSE(store.Blocked("a@b.c"));
	EXPECT_EQ(store.FindGroupByMember(contact), store.FindGroupByIndex(0));
	EXPECT_EQ(store.GetForwardList().CountItems(), 1);

	store.AddContact("f@b.c", "F", 1, 3);
	EXPECT_EQ(
	        store.FindGroupByMember(store.FindContact("f@b.c")), store.FindGroupByName("Renamed"));
	EXPECT_EQ(store.FindGroupByIndex(3), store.FindGroupByName("Renamed"));
	// No group with that index: on the forward list, in no group.
	store.AddContact("n@b.c", "N", 1, 42);
	ASSERT_NE(store.FindContact("n@b.c"), nullptr);
	EXPECT_EQ(store.FindGroupByMember(store.FindContact("n@b.c")), nullptr);
	EXPECT_EQ(TakeCodes(), (Codes { kContactListed, kContactListed }));

	// Adding to a list that holds the contact already changes nothing.
	store.AddContact("a@b.c", "Other nick", 1, 0);
	EXPECT_EQ(TakeCodes(), Codes {});
	EXPECT_STREQ(contact->GetNickname().String(), "A");
	EXPECT_EQ(store.FindGroupByIndex(0)->GetSize(), 1);
}


TEST_F(StoreTest, PresenceUpdatesKnownContactsAndAddsUnknownOnes)
{
	store.AddGroup("Other Contacts", 0);
	store.AddContact("a@b.c", "A", 1, 0);
	TakeCodes();
	Contact* known = store.FindContact("a@b.c");

	store.ChangeContact("a@b.c", "A2", "AWY");
	EXPECT_STREQ(known->GetStatus().String(), "AWY");
	EXPECT_STREQ(known->GetNickname().String(), "A2");
	store.OfflineContact("a@b.c");
	EXPECT_STREQ(known->GetStatus().String(), "FLN");
	EXPECT_STREQ(known->GetNickname().String(), "A2");
	EXPECT_EQ(TakeCodes(), (Codes { kContactChanged, kContactChanged }));

	std::vector<Contact*> named;
	std::vector<int32> lists;
	store.ChangeContact("new@b.c", "New", "BSY");
	EXPECT_EQ(TakeCodes(&named, &lists), Codes { kContactListed });
	EXPECT_EQ(lists, std::vector<int32> { MsnMainSessionData::kForwardList });
	Contact* added = store.FindContact("new@b.c");
	ASSERT_NE(added, nullptr);
	EXPECT_EQ(named[0], added);
	EXPECT_STREQ(added->GetStatus().String(), "BSY");
	EXPECT_STREQ(added->GetNickname().String(), "New");
	EXPECT_EQ(store.FindGroupByMember(added), nullptr);
	EXPECT_FALSE(store.Allowed("new@b.c"));

	// Unknown accounts, and lookups differing in letter case, find nothing.
	store.OfflineContact("nobody@b.c");
	store.RemoveContact("nobody@b.c", 15);
	store.OfflineContact("A@B.C");
	EXPECT_EQ(TakeCodes(), Codes {});
	EXPECT_EQ(store.FindContact("A@b.c"), nullptr);
}


TEST_F(StoreTest, RemovedContactLeavesListAndGroupButStaysUsable)
{
	store.AddGroup("Friends", 3);
	store.AddContact("a@b.c", "A", 1 | 2, 3);
	Contact* contact = store.FindContact("a@b.c");
	Group* group = store.FindGroupByIndex(3);
	TakeCodes();

	std::vector<Contact*> named;
	store.RemoveContact("a@b.c", 1);
	EXPECT_EQ(TakeCodes(&named), Codes { kForwardListRemoved });
	EXPECT_EQ(named[0], contact);
	EXPECT_EQ(store.FindContact("a@b.c"), nullptr);
	EXPECT_EQ(group->GetSize(), 0);
	EXPECT_STREQ(contact->GetAccount().String(), "a@b.c");

	// Still on the allow list, so it is still found there by account.
	store.RemoveContact("a@b.c", 2);
	EXPECT_EQ(TakeCodes(), Codes { kAllowListRemoved });
	EXPECT_FALSE(store.Allowed("a@b.c"));

	// On no list any more: the account comes back as a new contact, and the
	// old one keeps its values.
	store.AddContact("a@b.c", "A again", 1 | 2, 3);
	Contact* again = store.FindContact("a@b.c");
	ASSERT_NE(again, nullptr);
	EXPECT_NE(again, contact);
	EXPECT_STREQ(again->GetNickname().String(), "A again");
	EXPECT_STREQ(contact->GetNickname().String(), "A");
	EXPECT_TRUE(store.Allowed("a@b.c"));
	EXPECT_EQ(group->GetSize(), 1);
}


TEST_F(StoreTest, OneContactPerAccountAcrossTheLists)
{
	std::vector<Contact*> named;
	std::vector<int32> lists;
	store.AddContact("x@b.c", "X", 4, 0);
	EXPECT_EQ(TakeCodes(&named, &lists), Codes { kContactListed });
	EXPECT_TRUE(store.Blocked("x@b.c"));
	EXPECT_EQ(store.FindContact("x@b.c"), nullptr); // the forward list only

	// Later listed on the forward list too: the same object, not a second
	// one, and the event names only the list it joined.
	store.AddContact("x@b.c", "X", 1 | 4, 0);
	EXPECT_EQ(TakeCodes(&named, &lists), (Codes { kContactListed }));
	EXPECT_EQ(lists, (std::vector<int32> { 4, 1 }));
	EXPECT_EQ(store.FindContact("x@b.c"), named[0]);
	EXPECT_EQ(named[1], named[0]);

	// Someone only on the block list can be unblocked.
	store.RemoveContact("x@b.c", 4);
	EXPECT_EQ(TakeCodes(&named), (Codes { kBlockListRemoved }));
	EXPECT_EQ(named[2], named[0]);
	EXPECT_FALSE(store.Blocked("x@b.c"));

	// A presence line for someone known only from the reverse list reuses it.
	store.AddContact("r@b.c", "R", 8, 0);
	store.ChangeContact("r@b.c", "R2", "NLN");
	named.clear();
	lists.clear();
	EXPECT_EQ(TakeCodes(&named, &lists), (Codes { kContactListed, kContactListed }));
	EXPECT_EQ(lists, (std::vector<int32> { 8, 1 }));
	EXPECT_EQ(named[0], named[1]);
	EXPECT_STREQ(named[1]->GetStatus().String(), "NLN");
}


TEST(MsnMainSessionData, ReadersWalkSnapshotsWhileTheReceiveThreadWrites)
{
	MsnMainSessionData store;
	EventRecorder::Holder recorder = EventRecorder::Create();
	store.AddGroup("Other Contacts", 0);
	store.AddGroup("Friends", 1);
	std::atomic<bool> done(false);

	std::thread writer([&] {
		for (int round = 0; round < 200; round++) {
			std::string account = "c" + std::to_string(round % 20) + "@b.c";
			store.AddContact(account.c_str(), "Nick", 1 | 8, round % 2);
			store.ChangeContact(account.c_str(), ("Nick" + std::to_string(round)).c_str(), "NLN");
			store.AddContact(account.c_str(), "Nick", 4, 0);
			store.OfflineContact(account.c_str());
			if (round % 3 == 0)
				store.RemoveContact(account.c_str(), 1 | 4);
			store.SetStatus(round % 2 ? "AWY" : "NLN");
		}
		done = true;
	});

	int walks = 0;
	while (!done || walks == 0) {
		walks++;
		if (walks % 10 == 0)
			store.Subscribe(recorder.get());
		BList groups = store.GetGroups();
		for (int32 i = 0; i < groups.CountItems(); i++) {
			Group* group = static_cast<Group*>(groups.ItemAt(i));
			group->GetNbOnline();
			BList members = group->GetContacts();
			for (int32 j = 0; j < members.CountItems(); j++)
				static_cast<Contact*>(members.ItemAt(j))->GetNickname();
		}
		BList contacts = store.GetForwardList();
		for (int32 i = 0; i < contacts.CountItems(); i++) {
			Contact* contact = static_cast<Contact*>(contacts.ItemAt(i));
			BString account = contact->GetAccount();
			EXPECT_FALSE(contact->GetNickname().IsEmpty());
			BString nickname;
			BString status;
			contact->GetPresence(&nickname, &status);
			EXPECT_EQ(nickname.FindFirst("Nick"), 0) << nickname.String();
			EXPECT_TRUE(status == "FLN" || status == "NLN") << status.String();
			store.Blocked(account);
			store.FindGroupByMember(contact);
		}
		store.FindContact("c1@b.c");
		store.GetStatus();
		if (walks % 10 == 5)
			store.Unsubscribe(recorder.get());
	}
	writer.join();
}


TEST_F(StoreTest, ASecondSynchronisationAddsNothingTwiceAndOfflineAllClearsPresence)
{
	store.AddGroup("Friends", 1);
	store.AddContact("a@b.c", "A", 1, 1);
	store.AddContact("b@b.c", "B", 1, 1);
	store.ChangeContact("a@b.c", "A", "NLN");
	TakeCodes();

	// The connection is gone: presence is unknown.
	store.OfflineAll();
	EXPECT_EQ(TakeCodes(), (Codes { kContactChanged }));
	EXPECT_STREQ(store.FindContact("a@b.c")->GetStatus().String(), "FLN");

	// The next sign-in lists the same group and contacts again.
	store.AddGroup("Friends", 1);
	store.AddContact("a@b.c", "A", 1, 1);
	EXPECT_EQ(TakeCodes(), Codes {});
	EXPECT_EQ(store.GetGroups().CountItems(), 1);
	EXPECT_EQ(store.FindGroupByIndex(1)->GetSize(), 2);
	EXPECT_EQ(store.GetForwardList().CountItems(), 2);
}


// A server cannot fill memory with accounts: past the bound a new one is
// refused, on the lists and through presence alike, and room made counts.
TEST(MsnMainSessionData, HoldsNoMoreAccountsThanAListMay)
{
	MsnMainSessionData store;
	store.AddGroup("Other Contacts", 0);
	for (int32 i = 0; i < MsnSession::kMaxListLength; i++)
		store.AddContact(BString("c") << i << "@x.net", "C", MsnMainSessionData::kForwardList, 0);
	ASSERT_NE(store.FindContact("c99999@x.net"), nullptr);

	store.AddContact("late@x.net", "L", MsnMainSessionData::kForwardList, 0);
	store.ChangeContact("online@x.net", "O", "NLN");
	EXPECT_EQ(store.FindContact("late@x.net"), nullptr);
	EXPECT_EQ(store.FindContact("online@x.net"), nullptr);
	EXPECT_EQ(store.GetForwardList().CountItems(), MsnSession::kMaxListLength);
	// Known accounts still change.
	store.AddContact("c5@x.net", "C", MsnMainSessionData::kAllowList, 0);
	EXPECT_TRUE(store.Allowed("c5@x.net"));

	store.RemoveContact("c7@x.net", MsnMainSessionData::kForwardList);
	store.AddContact("late@x.net", "L", MsnMainSessionData::kForwardList, 0);
	EXPECT_NE(store.FindContact("late@x.net"), nullptr);
}


TEST_F(StoreTest, OnlyASynchronisationWithReadableCountsTakesOffWhatItDidNotName)
{
	store.AddGroup("Friends", 1);
	store.AddContact("a@b.c", "A", 1, 1);
	TakeCodes();

	// Counts that could not be read promise nothing: everything stays.
	store.ExpectListLines(0, false);
	EXPECT_EQ(TakeCodes(), (Codes { kListSynchronised }));
	ASSERT_NE(store.FindContact("a@b.c"), nullptr);

	// The server holds nothing any more.
	store.ExpectListLines(0);
	EXPECT_EQ(TakeCodes(), (Codes { kForwardListRemoved, kGroupRemoved, kListSynchronised }));
	EXPECT_EQ(store.FindContact("a@b.c"), nullptr);
	EXPECT_EQ(store.GetGroups().CountItems(), 0);
}


// A second synchronisation takes off, contact by contact in the order they
// were made, the list entries and memberships its lines did not name.
TEST_F(StoreTest, ASecondSynchronisationTakesOffWhatItDidNotNameInOrder)
{
	enum { kFl = MsnMainSessionData::kForwardList, kAl = MsnMainSessionData::kAllowList };
	store.AddGroup("Other Contacts", 0);
	store.AddGroup("Friends", 1);
	store.AddGroup("Work", 2);
	store.AddContact("a@b.c", "A", kFl | kAl, 1);
	store.AddToGroup("a@b.c", 2);
	store.AddContact("b@b.c", "B", kFl, 2);
	store.AddContact("c@b.c", "C", kFl, 1);
	TakeCodes();

	store.ExpectListLines(5);
	for (int index = 0; index < 3; index++) {
		store.AddGroup(index == 0 ? "Other Contacts" : index == 1 ? "Friends" : "Work", index);
		store.ListLineHandled();
	}
	store.AddContact("a@b.c", "A", kFl, 1);
	store.ListLineHandled();
	store.AddContact("c@b.c", "C", kFl, 2);
	store.AddToGroup("c@b.c", 2);
	TakeCodes();
	store.ListLineHandled();

	std::vector<Contact*> named;
	EXPECT_EQ(TakeCodes(&named),
	        (Codes { kAllowListRemoved, kContactChanged, kForwardListRemoved, kContactChanged,
	                kListSynchronised }));
	std::vector<std::string> accounts;
	for (Contact* contact : named)
		accounts.push_back(contact != NULL ? contact->GetAccount().String() : "-");
	EXPECT_EQ(accounts, (std::vector<std::string> { "a@b.c", "a@b.c", "b@b.c", "c@b.c", "-" }));

	Contact* a = store.FindContact("a@b.c");
	Contact* c = store.FindContact("c@b.c");
	ASSERT_NE(a, nullptr);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(store.FindContact("b@b.c"), nullptr);
	EXPECT_FALSE(store.Allowed("a@b.c"));
	EXPECT_EQ(store.GroupsOf(a).CountItems(), 1);
	EXPECT_EQ(store.FindGroupByMember(a), store.FindGroupByIndex(1));
	EXPECT_EQ(store.GroupsOf(c).CountItems(), 1);
	EXPECT_EQ(store.FindGroupByMember(c), store.FindGroupByIndex(2));
	EXPECT_EQ(store.FindGroupByIndex(1)->GetSize(), 1);
	EXPECT_EQ(store.FindGroupByIndex(2)->GetSize(), 1);
}


// A synchronisation line given whole (one hold of the lock) leaves the same
// store and raises the same events in the same order as the same line given
// as AddContact, AddToGroup for each group and ListLineHandled.
TEST(MsnMainSessionData, AWholeListLineDoesWhatItsStepsDo)
{
	enum {
		kFl = MsnMainSessionData::kForwardList,
		kAl = MsnMainSessionData::kAllowList,
		kRl = MsnMainSessionData::kReverseList
	};
	struct Line {
		const char* account;
		const char* nickname;
		int lists;
		std::vector<int32> groups;
	};
	// Known from the first sign-in: a in 1, b in 1 and 2, c in 2 (and gone
	// from the server later), d only on the allow list.
	const std::vector<Line> before
	        = { { "a@x", "A", kFl | kAl, { 1 } }, { "b@x", "B", kFl, { 1, 2 } },
		          { "c@x", "C", kFl | kRl, { 2 } }, { "d@x", "D", kAl, { 0 } } };
	// The second: a moved to 2 and renamed, b only in 2, a new contact in
	// two groups, d now on the forward list too, a line without groups.
	const std::vector<Line> lines = { { "a@x", "A2", kFl | kAl, { 2 } }, { "b@x", "B", kFl, { 2 } },
		{ "e@x", "E", kFl | kAl | kRl, { 1, 2 } }, { "d@x", "D", kFl | kAl, { 1 } },
		{ "f@x", "F", kRl, { 0 } } };

	struct Side {
		MsnMainSessionData store;
		EventRecorder::Holder recorder = EventRecorder::Create();
		std::vector<std::string> Events()
		{
			EXPECT_TRUE(recorder->Sync());
			std::vector<std::string> seen;
			for (const BMessage& event : recorder->Events()) {
				std::string text = std::to_string(event.what);
				void* contact = NULL;
				if (event.FindPointer("Contact", &contact) == B_OK)
					text += " "
					        + std::string(static_cast<Contact*>(contact)->GetAccount().String());
				seen.push_back(text);
			}
			return seen;
		}
	};
	Side steps, whole;
	for (Side* side : { &steps, &whole }) {
		side->store.Subscribe(side->recorder.get());
		for (int index = 0; index < 3; index++)
			side->store.AddGroup(BString("G") << index, index);
		for (const Line& line : before) {
			side->store.AddContact(line.account, line.nickname, line.lists, line.groups[0]);
			for (size_t i = 1; i < line.groups.size(); i++)
				side->store.AddToGroup(line.account, line.groups[i]);
		}
		side->store.ChangeContact("b@x", "B", "NLN");
		side->store.ExpectListLines(3 + lines.size());
		for (int index = 0; index < 3; index++) {
			side->store.AddGroup(BString("G") << index, index);
			side->store.ListLineHandled();
		}
	}
	for (const Line& line : lines) {
		steps.store.AddContact(line.account, line.nickname, line.lists, line.groups[0]);
		for (int32 group : line.groups)
			steps.store.AddToGroup(line.account, group);
		steps.store.ListLineHandled();
		whole.store.ListContact(line.account, line.nickname, line.lists, line.groups.data(),
		        static_cast<int32>(line.groups.size()));
	}

	std::vector<std::string> events = whole.Events();
	EXPECT_EQ(events, steps.Events());
	ASSERT_FALSE(events.empty());
	EXPECT_EQ(events.back(), std::to_string(kListSynchronised));
	for (const char* account : { "a@x", "b@x", "c@x", "d@x", "e@x", "f@x" }) {
		SCOPED_TRACE(account);
		Contact* one = steps.store.FindContact(account);
		Contact* other = whole.store.FindContact(account);
		ASSERT_EQ(one == NULL, other == NULL);
		EXPECT_EQ(steps.store.Allowed(account), whole.store.Allowed(account));
		if (one == NULL)
			continue;
		EXPECT_STREQ(one->GetNickname().String(), other->GetNickname().String());
		Group* first = whole.store.FindGroupByMember(other);
		ASSERT_NE(first, nullptr);
		EXPECT_EQ(steps.store.FindGroupByMember(one)->GetIndex(), first->GetIndex());
	}
	EXPECT_EQ(whole.store.FindContact("c@x"), nullptr);
	for (int index = 0; index < 3; index++) {
		SCOPED_TRACE(index);
		EXPECT_EQ(steps.store.FindGroupByIndex(index)->GetSize(),
		        whole.store.FindGroupByIndex(index)->GetSize());
		EXPECT_EQ(steps.store.FindGroupByIndex(index)->GetNbOnline(),
		        whole.store.FindGroupByIndex(index)->GetNbOnline());
	}
	EXPECT_EQ(whole.store.FindGroupByIndex(2)->GetSize(), 3); // a, b, e
	EXPECT_EQ(whole.store.FindGroupByIndex(2)->GetNbOnline(), 1); // b
}


// A group that is not the store's (a list view's own heading) may hold the
// store's contacts and be freed before or after the store.
TEST(MsnMainSessionData, AGroupOfSomeoneElseOutlivesOrPrecedesTheStore)
{
	for (bool storeFirst : { true, false }) {
		SCOPED_TRACE(storeFirst);
		auto store = std::make_unique<MsnMainSessionData>();
		auto heading = std::make_unique<Group>("Online", -1);
		store->AddGroup("Friends", 1);
		store->AddContact("a@x", "A", MsnMainSessionData::kForwardList, 1);
		store->AddContact("b@x", "B", MsnMainSessionData::kForwardList, 1);
		store->ChangeContact("a@x", "A", "NLN");
		heading->AddContact(store->FindContact("a@x"));
		heading->AddContact(store->FindContact("b@x"));
		EXPECT_EQ(heading->GetNbOnline(), 1);
		if (storeFirst) {
			store.reset();
			// Its contacts are gone, and the heading knows it.
			EXPECT_EQ(heading->GetSize(), 0);
			EXPECT_EQ(heading->GetNbOnline(), 0);
			heading.reset();
		} else {
			heading.reset();
			Group* friends = store->FindGroupByIndex(1);
			EXPECT_EQ(friends->GetSize(), 2);
			store.reset();
		}
	}
}

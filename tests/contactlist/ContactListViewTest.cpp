#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Bitmap.h>
#include <Window.h>

#include "Contact.h"
#include "ContactListItem.h"
#include "ContactListView.h"
#include "GroupListItem.h"
#include "GuiDriver.h"
#include "MsnApplication.h"
#include "MsnMainSessionData.h"
#include "MsnPreferences.h"
#include "XTest.h"

namespace {

typedef std::vector<std::string> Rows;

// A fixed contact list: three groups of the service, one of them
// "Individuals", nine contacts whose nicknames and accounts sort
// differently, capitals included.
void
FillStore(MsnMainSessionData& store)
{
	store.AddGroup("Individuals", 0);
	store.AddGroup("Friends", 1);
	store.AddGroup("Work", 2);
	struct Entry {
		const char* account;
		const char* nickname;
		const char* status;
		int group;
	};
	const Entry entries[] = {
		{ "zed@x", "alpha", "NLN", 1 },
		{ "amy@x", "omega", "AWY", 1 },
		{ "Bob@x", "kilo", "BSY", 1 },
		{ "cat@x", "Delta", "FLN", 1 },
		{ "dan@x", "echo", "IDL", 1 },
		{ "ed@x", "hotel", "NLN", 0 },
		{ "fay@x", "Bravo", "NLN", 99 }, // in no group
		{ "gus@x", "golf", "FLN", 2 },
		{ "hal@x", "india", "AWY", 2 },
	};
	for (const Entry& entry : entries) {
		store.AddContact(
		        entry.account, entry.nickname, MsnMainSessionData::kForwardList, entry.group);
		if (BString(entry.status) != "FLN")
			store.ChangeContact(entry.account, entry.nickname, entry.status);
	}
}


// The list as text, full list order: "[caption]" for a heading, two blanks
// before a contact under one, the contact's nickname.
Rows
Listing(ContactListView* view)
{
	Rows rows;
	for (int32 i = 0; i < view->FullListCountItems(); i++) {
		BListItem* item = view->FullListItemAt(i);
		if (GroupListItem* heading = dynamic_cast<GroupListItem*>(item)) {
			rows.push_back("[" + std::string(heading->Caption().String()) + "]");
			EXPECT_EQ(heading->OutlineLevel(), 0u);
		} else if (ContactListItem* row = dynamic_cast<ContactListItem*>(item)) {
			std::string indent = row->OutlineLevel() > 0 ? "  " : "";
			rows.push_back(indent + row->GetNickname().String());
		}
	}
	return rows;
}


MsnPreferences*
Preferences()
{
	return static_cast<MsnApplication*>(be_app)->GetPreferences();
}


// A window holding a contact list view on store, for the length of a test.
class ListWindow {
public:
	ListWindow(MsnMainSessionData* store, int32 grouping, int32 sorting, int32 display = 1)
	{
		BWindow* window = new BWindow(BRect(500, 60, 719, 339), "List under test", B_TITLED_WINDOW,
		        B_ASYNCHRONOUS_CONTROLS);
		token = window->Token();
		window->Show();
		GuiDriver::With(token, [&](BWindow* w) {
			Preferences()->groupmethod = grouping;
			Preferences()->sortmethod = sorting;
			Preferences()->displaymethod = display;
			view = new ContactListView(w->Bounds(), store, Preferences());
			w->AddChild(view);
		});
	}

	~ListWindow()
	{
		GuiDriver::Post(token, B_QUIT_REQUESTED);
		EXPECT_TRUE(GuiDriver::WaitForWindowGone(token));
	}

	// Runs work on the view with its window locked.
	void With(const std::function<void(ContactListView*)>& work)
	{
		GuiDriver::With(token, [&](BWindow*) { work(view); });
	}

	Rows Listing()
	{
		Rows rows;
		With([&](ContactListView* v) { rows = ::Listing(v); });
		return rows;
	}

	int32 token;
	ContactListView* view = nullptr; // owned by the window
};


// The picture as it shows on a white row: its pixels blended by their alpha.
XTest::Image
OnWhite(const BBitmap* picture)
{
	XTest::Image image;
	BRect bounds = picture->Bounds();
	image.width = int(bounds.Width()) + 1;
	image.height = int(bounds.Height()) + 1;
	const uint8* bits = static_cast<const uint8*>(picture->Bits());
	for (int y = 0; y < image.height; y++) {
		for (int x = 0; x < image.width; x++) {
			const uint8* pixel = bits + y * picture->BytesPerRow() + x * 4; // B, G, R, A
			unsigned alpha = picture->ColorSpace() == B_RGBA32 ? pixel[3] : 255;
			unsigned rgb = 0;
			for (int channel = 2; channel >= 0; channel--)
				rgb = rgb << 8 | (pixel[channel] * alpha + 255 * (255 - alpha) + 127) / 255;
			image.pixels.push_back(rgb);
		}
	}
	return image;
}


// Runs body with the program's application running.
void
WithApplication(const std::function<void()>& body)
{
	MsnApplication app;
	GuiDriver::Run(app, body);
}

// Runs body once per grouping and sort order, each time on a new store
// with three groups of the service, "Individuals" among them.
void
ForEverySetting(const std::function<void(int32, int32, MsnMainSessionData&)>& body)
{
	for (int32 grouping = 1; grouping <= 3; grouping++) {
		for (int32 sorting = 1; sorting <= 3; sorting++) {
			SCOPED_TRACE(testing::Message() << "grouping " << grouping << ", sorting " << sorting);
			MsnMainSessionData store;
			store.AddGroup("Individuals", 0);
			store.AddGroup("Friends", 1);
			store.AddGroup("Work", 2);
			body(grouping, sorting, store);
		}
	}
}

} // namespace


TEST(ContactListView, BuildsEveryGroupingAndSortOrderAsThePlacementRulesSay)
{
	struct Case {
		const char* name;
		int32 grouping;
		int32 sorting;
		Rows rows;
	};
	const Case cases[] = {
		{ "flat by nickname, ignoring case", 1, 3,
		        { "alpha", "Bravo", "Delta", "echo", "golf", "hotel", "india", "kilo", "omega" } },
		{ "flat by account, ignoring case", 1, 2,
		        { "omega", "kilo", "Delta", "echo", "hotel", "Bravo", "golf", "india", "alpha" } },
		// Online, then away and idle, then busy, then offline; within each,
		// by nickname ("AWY" and "IDL" are one rank).
		{ "flat by status", 1, 1,
		        { "alpha", "Bravo", "hotel", "echo", "india", "omega", "kilo", "Delta", "golf" } },
		// "Individuals" has no heading: its members and those in no group
		// stand at the top, above the first heading.
		{ "service groups by nickname", 2, 3,
		        { "Bravo", "hotel", "[Friends (4/5)]", "  alpha", "  Delta", "  echo", "  kilo",
		                "  omega", "[Work (1/2)]", "  golf", "  india" } },
		{ "service groups by status", 2, 1,
		        { "Bravo", "hotel", "[Friends (4/5)]", "  alpha", "  echo", "  omega", "  kilo",
		                "  Delta", "[Work (1/2)]", "  india", "  golf" } },
		{ "online and offline by nickname", 3, 3,
		        { "[Online]", "  alpha", "  Bravo", "  echo", "  hotel", "  india", "  kilo",
		                "  omega", "[Offline]", "  Delta", "  golf" } },
		{ "online and offline by account", 3, 2,
		        { "[Online]", "  omega", "  kilo", "  echo", "  hotel", "  Bravo", "  india",
		                "  alpha", "[Offline]", "  Delta", "  golf" } },
		// Unknown values: no headings, and a first sort order by nickname.
		{ "unknown grouping and sorting", 7, 9,
		        { "alpha", "Bravo", "Delta", "echo", "golf", "hotel", "india", "kilo", "omega" } },
	};
	WithApplication([&] {
		MsnMainSessionData store;
		FillStore(store);
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			ListWindow list(&store, c.grouping, c.sorting);
			EXPECT_EQ(list.Listing(), c.rows);
		}
	});
}


TEST(ContactListView, AnEmptyForwardListShowsOnlyTheHeadings)
{
	struct Case {
		int32 grouping;
		Rows rows;
	};
	const Case cases[] = {
		{ 1, {} },
		{ 2, { "[Friends (0/0)]", "[Work (0/0)]" } },
		{ 3, { "[Online]", "[Offline]" } },
	};
	WithApplication([&] {
		MsnMainSessionData store;
		store.AddGroup("Individuals", 0);
		store.AddGroup("Friends", 1);
		store.AddGroup("Work", 2);
		for (const Case& c : cases) {
			SCOPED_TRACE(c.grouping);
			ListWindow list(&store, c.grouping, 3);
			EXPECT_EQ(list.Listing(), c.rows);
		}
	});
}


TEST(ContactListView, AnUnknownSortOrderKeepsTheOneInForce)
{
	WithApplication([] {
		MsnMainSessionData store;
		FillStore(store);
		ListWindow list(&store, 1, 2);
		list.With([](ContactListView* view) {
			Preferences()->sortmethod = 0;
			view->LoadPreferences();
			EXPECT_EQ(Listing(view),
			        (Rows { "omega", "kilo", "Delta", "echo", "hotel", "Bravo", "golf", "india",
			                "alpha" }));
		});
	});
}


TEST(ContactListView, ARefreshMovesOneRowAndFollowsTheBlockAndForwardLists)
{
	WithApplication([] {
		MsnMainSessionData store;
		FillStore(store);
		Contact* delta = store.FindContact("cat@x");
		ASSERT_NE(delta, nullptr);
		ListWindow list(&store, 3, 3, 4);
		GuiDriver::Screenshot(list.token, "contactlist-online-offline");

		// Coming online moves the row from "Offline" to its place under "Online".
		store.ChangeContact("cat@x", "Delta", "NLN");
		list.With([&](ContactListView* view) {
			view->RefreshContact(delta);
			EXPECT_EQ(Listing(view),
			        (Rows { "[Online]", "  alpha", "  Bravo", "  Delta", "  echo", "  hotel",
			                "  india", "  kilo", "  omega", "[Offline]", "  golf" }));
			EXPECT_FALSE(view->FindContact(delta)->IsBlocked());
		});

		// Blocking shows the blocked picture after the refresh, and the row,
		// made anew, stays selected; unblocking brings the status picture back.
		list.With([&](ContactListView* view) {
			view->Select(view->IndexOf(view->FindContact(delta)));
		});
		store.AddContact("cat@x", "Delta", MsnMainSessionData::kBlockList, 0);
		list.With([&](ContactListView* view) {
			view->RefreshContact(delta);
			EXPECT_TRUE(view->FindContact(delta)->IsBlocked());
			EXPECT_EQ(view->CurrentSelection(), view->IndexOf(view->FindContact(delta)));
		});
		GuiDriver::Screenshot(list.token, "contactlist-blocked");
		store.RemoveContact("cat@x", MsnMainSessionData::kBlockList);
		list.With([&](ContactListView* view) {
			view->RefreshContact(delta);
			EXPECT_FALSE(view->FindContact(delta)->IsBlocked());
		});

		// Off the forward list the row goes, and a later refresh adds nothing.
		store.RemoveContact("cat@x", MsnMainSessionData::kForwardList);
		list.With([&](ContactListView* view) {
			view->RefreshContact(delta);
			EXPECT_EQ(view->FindContact(delta), nullptr);
			view->RefreshContact(delta);
			EXPECT_EQ(view->FindContact(delta), nullptr);
			EXPECT_EQ(Listing(view).size(), 10u);
		});
	});
}


TEST(ContactListView, BatchesOfChangesEndAsAFreshListShowsThem)
{
	// Random presence, nickname, block and forward-list changes, queued and
	// applied in batches (a contact often several times in one), in every
	// grouping and order: the list ends as one built from the final store.
	const char* const statuses[] = { "NLN", "AWY", "IDL", "BSY", "BRB", "PHN", "LUN", "FLN" };
	auto listing = [](ContactListView* view) {
		Rows rows = Listing(view);
		for (int32 i = 0; i < view->FullListCountItems(); i++) {
			ContactListItem* row = dynamic_cast<ContactListItem*>(view->FullListItemAt(i));
			if (row != nullptr && row->IsBlocked())
				rows[i] += " (blocked)";
		}
		return rows;
	};
	WithApplication([&] {
		ForEverySetting([&](int32 grouping, int32 sorting, MsnMainSessionData& store) {
			const int count = 60;
			auto account = [](int i) { return BString("u") << i << "@x"; };
			for (int i = 0; i < count; i++) {
				BString nick("n");
				nick << (i * 37) % count;
				store.AddContact(account(i), nick, MsnMainSessionData::kForwardList, i % 4);
			}
			ListWindow list(&store, grouping, sorting);
			std::mt19937 random(grouping * 10 + sorting);
			for (int round = 0; round < 30; round++) {
				list.With([&](ContactListView* view) {
					for (int k = 0; k < 12; k++) {
						int i = random() % count;
						BString acc = account(i);
						Contact* contact = store.FindContact(acc);
						int action = random() % 10;
						if (contact == NULL || action == 9) {
							// off the forward list and back on: a new contact
							if (contact != NULL) {
								store.RemoveContact(acc, MsnMainSessionData::kForwardList);
								view->NoteChange(contact);
							}
							BString nick("back");
							nick << i << "-" << round;
							store.AddContact(acc, nick, MsnMainSessionData::kForwardList, i % 4);
							view->NoteChange(store.FindContact(acc));
							continue;
						}
						if (action < 6)
							store.ChangeContact(
							        acc, contact->GetNickname(), statuses[random() % 8]);
						else if (action < 8) {
							BString nick("nick");
							nick << i << "-" << round << "-" << k;
							store.ChangeContact(acc, nick, contact->GetStatus());
						} else if (store.Blocked(acc))
							store.RemoveContact(acc, MsnMainSessionData::kBlockList);
						else
							store.AddContact(
							        acc, contact->GetNickname(), MsnMainSessionData::kBlockList, 0);
						view->NoteChange(contact);
					}
					view->ApplyChanges();
				});
			}
			Rows shown;
			list.With([&](ContactListView* view) { shown = listing(view); });
			ListWindow fresh(&store, grouping, sorting);
			Rows expected;
			fresh.With([&](ContactListView* view) { expected = listing(view); });
			EXPECT_EQ(shown, expected);
		});
	});
}


// A synchronisation's thousands of new rows come in big batches, which go
// in as one merge: the rows end where adding them in small batches puts
// them, among rows already there, with equal nicknames, several groups per
// contact and contacts in no group shown, in every grouping and order.
TEST(ContactListView, ABigBatchPlacesItsRowsAsSmallBatchesDo)
{
	const char* const statuses[] = { "NLN", "AWY", "BSY", "FLN", "IDL" };
	WithApplication([&] {
		ForEverySetting([&](int32 grouping, int32 sorting, MsnMainSessionData& store) {
			std::vector<BString> accounts;
			auto add = [&](int i) {
				BString acc("u");
				acc << i << "@x";
				BString nick(i % 3 == 0 ? "N" : "n");
				nick << i % 25;
				// group 3 does not exist: the row stands above the headings
				store.AddContact(acc, nick, MsnMainSessionData::kForwardList, i % 4);
				if (i % 7 == 0)
					store.AddToGroup(acc, 2);
				store.ChangeContact(acc, nick, statuses[i % 5]);
				accounts.push_back(acc);
			};
			for (int i = 0; i < 40; i++)
				add(i);
			ListWindow big(&store, grouping, sorting);
			ListWindow small(&store, grouping, sorting);
			for (int i = 40; i < 240; i++)
				add(i);
			small.With([&](ContactListView* view) {
				for (size_t i = 40; i < accounts.size(); i++) {
					view->NoteChange(store.FindContact(accounts[i]));
					if (i % 10 == 9)
						view->ApplyChanges();
				}
			});
			// A selected row the batch makes anew (its nickname moves it)
			// stays selected.
			Contact* moved = store.FindContact(accounts[5]);
			big.With([&](ContactListView* view) {
				view->Select(view->IndexOf(view->FindContact(moved)));
			});
			store.ChangeContact(accounts[5], "moved", moved->GetStatus());
			small.With([&](ContactListView* view) {
				view->NoteChange(moved);
				view->ApplyChanges();
			});
			big.With([&](ContactListView* view) {
				for (size_t i = 40; i < accounts.size(); i++)
					view->NoteChange(store.FindContact(accounts[i]));
				view->NoteChange(moved);
				view->ApplyChanges();
				ContactListItem* selected
				        = dynamic_cast<ContactListItem*>(view->ItemAt(view->CurrentSelection()));
				ASSERT_NE(selected, nullptr);
				EXPECT_EQ(selected->GetContact(), moved);
			});
			Rows merged = big.Listing();
			EXPECT_EQ(merged.size(), small.Listing().size());
			EXPECT_EQ(merged, small.Listing());
			ListWindow fresh(&store, grouping, sorting);
			EXPECT_EQ(merged, fresh.Listing());
		});
	});
}


TEST(ContactListView, StatusPicturesFollowTheStatusCode)
{
	WithApplication([] {
		MsnMainSessionData store;
		FillStore(store);
		// A status outside the nine codes: the row keeps its text, without a picture.
		store.ChangeContact("zed@x", "alpha", "XYZ");
		for (int32 grouping = 1; grouping <= 3; grouping++) {
			ListWindow list(&store, grouping, 1, grouping + 1);
			BString name("contactlist-grouping");
			name << grouping;
			GuiDriver::Screenshot(list.token, name.String());
			if (grouping > 1)
				continue;
			list.With([](ContactListView* view) {
				const StatusPictures& pictures = view->Pictures();
				const BBitmap* offline = pictures.ForStatus("FLN");
				const BBitmap* online = pictures.ForStatus("NLN");
				const BBitmap* away = pictures.ForStatus("AWY");
				const BBitmap* busy = pictures.ForStatus("BSY");
				const BBitmap* blocked = pictures.Blocked();
				for (const BBitmap* picture : { offline, online, away, busy, blocked })
					ASSERT_NE(picture, nullptr);
				EXPECT_EQ(std::set<const BBitmap*>({ offline, online, away, busy, blocked }).size(),
				        5u);
				struct Case {
					const char* status;
					const BBitmap* picture;
				};
				const Case cases[] = { { "NLN", online }, { "FLN", offline }, { "HDN", offline },
					{ "IDL", away }, { "AWY", away }, { "BRB", away }, { "LUN", away },
					{ "BSY", busy }, { "PHN", busy }, { "XYZ", NULL }, { "", NULL },
					{ "nln", NULL } };
				for (const Case& c : cases) {
					SCOPED_TRACE(c.status);
					EXPECT_EQ(pictures.ForStatus(c.status), c.picture);
				}
			});
		}
	});
}


// What each row shows on screen: the picture of its status, or the blocked
// one, found by its pixels in the row. A contact that comes back to the
// forward list shows as offline until the service reports otherwise.
TEST(ContactListView, RowsShowTheirStatusPictureOnScreen)
{
	WithApplication([] {
		MsnMainSessionData store;
		FillStore(store);
		store.AddContact("hal@x", "india", MsnMainSessionData::kBlockList, 0);
		// Off the forward list and back, known all along from the reverse list.
		store.AddContact("zed@x", "alpha", MsnMainSessionData::kReverseList, 0);
		store.RemoveContact("zed@x", MsnMainSessionData::kForwardList);
		store.AddContact("zed@x", "alpha", MsnMainSessionData::kForwardList, 1);
		ListWindow list(&store, 1, 2);
		list.With([&](ContactListView* view) {
			view->RefreshContact(store.FindContact("zed@x"));
			view->DeselectAll();
		});
		GuiDriver::Settle(list.token);
		GuiDriver::Screenshot(list.token, "contactlist-pictures");

		// The picture each row must show: its status's, the blocked one for
		// india, offline for alpha, who came back.
		const std::map<std::string, const char*> expected = { { "alpha", "FLN" },
			{ "omega", "AWY" }, { "kilo", "BSY" }, { "Delta", "FLN" }, { "echo", "IDL" },
			{ "hotel", "NLN" }, { "Bravo", "NLN" }, { "golf", "FLN" }, { "india", "blocked" } };
		struct Row {
			std::string nickname;
			BRect screen;
			XTest::Image picture;
		};
		std::vector<Row> rows;
		list.With([&](ContactListView* view) {
			const StatusPictures& pictures = view->Pictures();
			for (int32 i = 0; i < view->CountItems(); i++) {
				ContactListItem* row = dynamic_cast<ContactListItem*>(view->ItemAt(i));
				ASSERT_NE(row, nullptr);
				std::string nickname = row->GetNickname().String();
				ASSERT_EQ(expected.count(nickname), 1u) << nickname;
				const char* status = expected.at(nickname);
				const BBitmap* picture = std::string(status) == "blocked"
				        ? pictures.Blocked()
				        : pictures.ForStatus(status);
				ASSERT_NE(picture, nullptr) << status;
				rows.push_back(
				        { nickname, view->ConvertToScreen(view->ItemFrame(i)), OnWhite(picture) });
			}
		});
		ASSERT_EQ(rows.size(), expected.size());
		for (const Row& row : rows) {
			SCOPED_TRACE(row.nickname);
			XTest::Image shown = XTest::GrabImage(int(row.screen.left), int(row.screen.top),
			        int(row.screen.Width()) + 1, int(row.screen.Height()) + 1);
			ASSERT_GT(shown.width, 0);
			EXPECT_TRUE(XTest::Contains(shown, row.picture, 4));
		}
	});
}

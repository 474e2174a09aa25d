/*
 * Checks the text of contact list rows from tables of cases: first the account and nickname layout
 * picked by a display number, then the caption of a group heading.
 */
#include <gtest/gtest.h>

#include "Contact.h"
#include "ContactListItem.h"
#include "Group.h"
#include "GroupListItem.h"


TEST(ContactListItem, ShowsAccountAndNicknameAsTheDisplaySettingSays)
{
	struct Case {
		int32 display;
		const char* text;
	};
	// Values 1 to 4 each pick a layout; 0 and 5, just outside that range, give empty text.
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
		EXPECT_EQ(ContactListItem::DisplayText(c.display, "zoe@example.com", "Zoë"), c.text);
	}
}


TEST(GroupListItem, CaptionCountsOnlineMembersExceptForTheOnlineAndOfflineHeadings)
{
	Contact contacts[10] = {
		{ "a", "a", "NLN" },
		{ "b", "b", "AWY" },
		{ "c", "c", "HDN" },
		{ "d", "d", "FLN" },
		{ "e", "e", "FLN" },
		{ "f", "f", "FLN" },
		{ "g", "g", "FLN" },
		{ "h", "h", "FLN" },
		{ "i", "i", "FLN" },
		{ "j", "j", "FLN" },
	};
	struct Case {
		const char* name;
		const char* caption;
	};
	// HDN counts as online, so three of ten remain after the seven FLN contacts.
	const Case cases[] = {
		{ "Friends", "Friends (3/10)" },
		{ "Online", "Online" },
		{ "Offline", "Offline" },
		{ "online", "online (3/10)" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Group group(c.name, 1);
		// The group takes pointers, so the array sits outside the loop and outlives every group.
		for (Contact& contact : contacts)
			group.AddContact(&contact);
		GroupListItem heading(&group);
		EXPECT_EQ(heading.Caption(), c.caption);
		EXPECT_TRUE(heading.IsExpanded());
	}
}

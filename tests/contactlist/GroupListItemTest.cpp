/*
 * Builds a group heading per case over the same ten contacts and checks its caption and that it
 * starts expanded.
 */
#include <gtest/gtest.h>

#include "Contact.h"
#include "Group.h"
#include "GroupListItem.h"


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
	// The seven FLN contacts don't count, leaving NLN, AWY and HDN: 3/10. Lower-case "online"
	// keeps its count because the heading match is case-sensitive.
	const Case cases[] = {
		{ "Friends", "Friends (3/10)" },
		{ "Online", "Online" },
		{ "Offline", "Offline" },
		{ "online", "online (3/10)" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Group group(c.name, 1);
		for (Contact& contact : contacts)
			group.AddContact(&contact);
		GroupListItem heading(&group);
		EXPECT_EQ(heading.Caption(), c.caption);
		EXPECT_TRUE(heading.IsExpanded());
	}
}

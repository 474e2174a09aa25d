/*
 * Checks the row text built from one account and nickname under display settings 0 to 5.
 */
#include <gtest/gtest.h>

#include "ContactListItem.h"


TEST(ContactListItem, ShowsAccountAndNicknameAsTheDisplaySettingSays)
{
	struct Case {
		int32 display;
		const char* text;
	};
	// 0 and 5 border the known settings and must give empty text.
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

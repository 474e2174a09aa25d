/*
 * Draws a contact list heading straight from its group: the name and counts are read again at each
 * draw, so a repaint is enough to show new numbers.
 */
#include <View.h>

#include "Group.h"
#include "GroupListItem.h"

namespace {

const rgb_color kTextColor = { 0, 0, 0, 255 };

} // namespace


// Outline level 0, expanded from the start.
GroupListItem::GroupListItem(Group* g)
    : BListItem(0, true)
    , group(g)
{
}


GroupListItem::~GroupListItem()
{
}


void
GroupListItem::DrawItem(BView* owner, BRect frame, bool complete)
{
	owner->SetHighColor(kTextColor);
	// The point is the text's baseline, not its top.
	owner->DrawString(Caption().String(), BPoint(frame.left + 3, frame.top + 10));
}


void
GroupListItem::Update(BView* owner, const BFont* font)
{
	BListItem::Update(owner, font);
}


BString
GroupListItem::GetName() const
{
	return group->GetName();
}


Group*
GroupListItem::GetGroup() const
{
	return group;
}


// A group "Friends" with 2 of 5 members online gives "Friends (2/5)".
BString
GroupListItem::Caption() const
{
	BString caption = group->GetName();
	// The two headings of the online/offline grouping need no counts: they
	// are the counts.
	if (caption != "Online" && caption != "Offline")
		caption << " (" << group->GetNbOnline() << "/" << group->GetSize() << ")";
	return caption;
}

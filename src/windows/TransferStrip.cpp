/*
 * Shows file transfers as a stack of rows, each with a text, perhaps a progress bar, and buttons.
 * Events go into HandleEvent(), which finds the row by its cookie, rewrites its text, progress and
 * buttons and lays the strip out again. The strip carries out no command itself: its buttons send
 * messages with the cookie to the window, and a row stays until Remove() is called. It does not
 * change its own height either, so its owner has to read PreferredHeight() when rows come or go.
 */
#include <cstdio>

#include <Button.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <Path.h>

#include "CommandCodes.h"
#include "TransferCodes.h"
#include "TransferStrip.h"

namespace {

const float kButtonWidth = 76;
const float kButtonHeight = 20;
const float kMargin = 6;

const char* const kDash = " \xe2\x80\x94 "; // an em dash between blanks


void
Int64Field(BMessage* message, const char* name, int64* value)
{
	*value = 0;
	message->FindInt64(name, value);
}

} // namespace


TransferStrip::TransferStrip(BRect frame, uint32 resizingMode)
    : BView(frame, "transferstrip", resizingMode, B_WILL_DRAW)
{
	SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
}


TransferStrip::~TransferStrip()
{
	// The buttons are children: they go with the view.
}


bool
TransferStrip::HandleEvent(BMessage* event)
{
	int32 cookieValue = 0;
	if (event->FindInt32("cookie", &cookieValue) != B_OK)
		return false;
	// Messages carry the cookie as int32, and SetButtons() casts it back the same way, so a value
	// above the int32 range survives the round trip.
	uint32 cookie = static_cast<uint32>(cookieValue);
	if (event->what == kTransferOffered) {
		// A repeated offer counts as handled but adds no second row.
		if (Find(cookie) != NULL)
			return true;
		Row row;
		row.cookie = cookie;
		event->FindBool("outgoing", &row.outgoing);
		row.name = event->FindString("name");
		row.account = event->FindString("account");
		Int64Field(event, "size", &row.size);
		if (row.outgoing)
			row.text << Title(row) << kDash << "waiting for " << row.account << " to accept";
		else
			row.text << row.account << " offers " << Title(row);
		rows.push_back(row);
		// The buttons go to the row inside the vector, not to the local one: push_back() made a
		// copy, and only the stored row is used to remove them later.
		if (rows.back().outgoing)
			SetButtons(rows.back(), { { "Cancel", kTransferCancel } });
		else
			SetButtons(rows.back(),
			        { { "Accept", kTransferAccept }, { "Decline", kTransferDecline } });
		Layout();
		return true;
	}
	Row* row = Find(cookie);
	// A transfer event for a row that is gone is still claimed as handled; other messages are left
	// to the caller.
	if (row == NULL)
		return event->what == kTransferAccepted || event->what == kTransferProgress
		        || event->what == kTransferCompleted || event->what == kTransferFailed;
	switch (event->what) {
	case kTransferAccepted:
		row->text = Title(*row);
		row->text << kDash << "connecting";
		row->progress = 0;
		SetButtons(*row, { { "Cancel", kTransferCancel } });
		break;
	case kTransferProgress: {
		int64 bytes, size, rate, remaining;
		Int64Field(event, "bytes", &bytes);
		Int64Field(event, "size", &size);
		Int64Field(event, "rate", &rate);
		Int64Field(event, "remaining", &remaining);
		row->text = Title(*row);
		row->text << kDash << ProgressText(bytes, size, rate, remaining);
		// An empty file counts as complete, which also avoids dividing by 0. 512 of 2048 bytes
		// gives 0.25.
		row->progress = size > 0 ? static_cast<float>(bytes) / static_cast<float>(size) : 1;
		break;
	}
	case kTransferCompleted: {
		// The final name replaces the offered one only if the event brings one.
		BString name = event->FindString("name");
		if (!name.IsEmpty())
			row->name = name;
		row->progress = 1;
		row->text = row->outgoing ? "Sent " : "Received ";
		row->text << Title(*row);
		if (row->outgoing) {
			SetButtons(*row, { { "Clear", kTransferClear } });
		} else {
			BPath folder;
			BPath(event->FindString("path")).GetParent(&folder);
			row->folder = folder.Path();
			row->text << kDash;
			SetButtons(
			        *row, { { "Open folder", kTransferOpenFolder }, { "Clear", kTransferClear } });
		}
		break;
	}
	case kTransferFailed:
		row->text = Title(*row);
		row->text << kDash << event->FindString("reason");
		// Negative means no bar: Draw() tests for it.
		row->progress = -1;
		SetButtons(*row, { { "Clear", kTransferClear } });
		break;
	default:
		return false;
	}
	Layout();
	return true;
}


void
TransferStrip::Remove(uint32 cookie)
{
	for (auto row = rows.begin(); row != rows.end(); ++row) {
		if (row->cookie != cookie)
			continue;
		// Must come before erase(), which would drop only the pointers and leave the buttons in
		// the view.
		SetButtons(*row, {});
		rows.erase(row);
		Layout();
		return;
	}
}


void
TransferStrip::Draw(BRect updateRect)
{
	float width = Bounds().Width();
	for (size_t i = 0; i < rows.size(); i++) {
		const Row& row = rows[i];
		float top = static_cast<float>(i) * kRowHeight;
		SetHighColor(ui_color(B_PANEL_TEXT_COLOR));
		DrawString(row.text.String(), BPoint(kMargin, top + 16));
		if (row.progress >= 0) {
			// Up to the row's buttons, so a row with one has a longer bar.
			float buttons = static_cast<float>(row.buttons.size());
			// Matches Layout(): at a width of 400 the bar ends at 312 beside one button and at 230
			// beside two.
			float right = width - kMargin - buttons * (kButtonWidth + kMargin);
			BRect bar(kMargin, top + 24, right, top + 38);
			SetHighColor(255, 255, 255);
			FillRect(bar);
			BRect done = bar;
			done.right = bar.left + (bar.Width()) * row.progress;
			SetHighColor(60, 120, 200);
			// A rectangle of width 0 still paints one column of pixels, so nothing is filled at 0.
			if (row.progress > 0)
				FillRect(done);
			SetHighColor(120, 120, 120);
			StrokeRect(bar);
		}
		SetHighColor(190, 190, 190);
		StrokeLine(BPoint(0, top + kRowHeight - 1), BPoint(width, top + kRowHeight - 1));
	}
}


void
TransferStrip::FrameResized(float width, float height)
{
	Layout();
}


float
TransferStrip::PreferredHeight() const
{
	return kRowHeight * static_cast<float>(rows.size());
}


int32
TransferStrip::CountRows() const
{
	return static_cast<int32>(rows.size());
}


BString
TransferStrip::RowText(int32 index) const
{
	if (index < 0 || index >= CountRows())
		return "";
	return rows[index].text;
}


float
TransferStrip::RowProgress(int32 index) const
{
	if (index < 0 || index >= CountRows())
		return -1;
	return rows[index].progress;
}


// Joins the labels from left to right, as in "Accept|Decline"; an index out of range gives an
// empty string.
BString
TransferStrip::RowButtons(int32 index) const
{
	BString labels;
	if (index < 0 || index >= CountRows())
		return labels;
	for (BButton* button : rows[index].buttons) {
		if (!labels.IsEmpty())
			labels << "|";
		labels << button->Label();
	}
	return labels;
}


BString
TransferStrip::RowFolder(int32 index) const
{
	if (index < 0 || index >= CountRows())
		return "";
	return rows[index].folder;
}


int32
TransferStrip::IndexOf(uint32 cookie) const
{
	for (size_t i = 0; i < rows.size(); i++) {
		if (rows[i].cookie == cookie)
			return static_cast<int32>(i);
	}
	return -1;
}


// The unit is chosen before rounding: 1023 gives "1023 bytes", 1536 gives "1.5 KB", and 1048575
// gives "1024.0 KB", since "1.0 MB" starts one byte later.
BString
TransferStrip::SizeText(int64 bytes)
{
	char text[64];
	if (bytes < 1024)
		snprintf(text, sizeof(text), "%lld %s", static_cast<long long>(bytes),
		        bytes == 1 ? "byte" : "bytes");
	else if (bytes < 1024 * 1024)
		snprintf(text, sizeof(text), "%.1f KB", static_cast<double>(bytes) / 1024);
	else if (bytes < 1024LL * 1024 * 1024)
		snprintf(text, sizeof(text), "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
	else
		snprintf(
		        text, sizeof(text), "%.1f GB", static_cast<double>(bytes) / (1024.0 * 1024 * 1024));
	return text;
}


// A rate of 0 and a negative remaining time are left out. The time shows its two largest units:
// 3725 s gives "1 h 2 min left" and 75 s gives "1 min 15 s left".
BString
TransferStrip::ProgressText(int64 bytes, int64 size, int64 rate, int64 remaining)
{
	BString text(SizeText(bytes));
	text << " of " << SizeText(size);
	if (rate > 0)
		text << ", " << SizeText(rate) << "/s";
	if (remaining >= 3600)
		text << ", " << static_cast<long long>(remaining / 3600) << " h "
		     << static_cast<long long>(remaining % 3600 / 60) << " min left";
	else if (remaining >= 60)
		text << ", " << static_cast<long long>(remaining / 60) << " min "
		     << static_cast<long long>(remaining % 60) << " s left";
	else if (remaining >= 0)
		text << ", " << static_cast<long long>(remaining) << " s left";
	return text;
}


// Replaces all the row's buttons; an empty list just removes them. New ones sit at the origin
// until Layout() runs, so callers must call it afterwards.
void
TransferStrip::SetButtons(Row& row, const std::vector<std::pair<const char*, uint32>>& buttons)
{
	for (BButton* button : row.buttons) {
		RemoveChild(button);
		delete button;
	}
	row.buttons.clear();
	for (const auto& [label, command] : buttons) {
		BMessage* message = new BMessage(command);
		message->AddInt32("cookie", static_cast<int32>(row.cookie));
		BButton* button = new BButton(BRect(0, 0, kButtonWidth, kButtonHeight), label, label,
		        message, B_FOLLOW_NONE, B_WILL_DRAW | B_NAVIGABLE);
		AddChild(button);
		row.buttons.push_back(button);
	}
}


void
TransferStrip::Layout()
{
	float width = Bounds().Width();
	for (size_t i = 0; i < rows.size(); i++) {
		float top = static_cast<float>(i) * kRowHeight;
		float count = static_cast<float>(rows[i].buttons.size());
		// Right-aligned: at a width of 400 two buttons start at 236 and 318, and the last ends at
		// 394, one margin from the edge.
		float left = width - count * (kButtonWidth + kMargin);
		for (BButton* button : rows[i].buttons) {
			button->MoveTo(left, top + 21);
			left += kButtonWidth + kMargin;
		}
	}
	// Redraws everything, because a row's text or bar may have changed without any button moving.
	Invalidate();
}


// The pointer leads into the vector, so it is good only until a row is added or removed.
TransferStrip::Row*
TransferStrip::Find(uint32 cookie)
{
	for (Row& row : rows) {
		if (row.cookie == cookie)
			return &row;
	}
	return NULL;
}


BString
TransferStrip::Title(const Row& row) const
{
	BString title(row.name);
	title << " (" << SizeText(row.size) << ")";
	return title;
}

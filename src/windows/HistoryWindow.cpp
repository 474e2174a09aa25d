/*
 * Lets the user browse, search and clear one account's stored conversations. Selecting a contact
 * fills the row list with conversations and a search fills the same list with hits; both go
 * through _SetRows(), which keeps rows and rowlist in step so that a list index finds its Row.
 * Selecting or invoking a row then fills the text pane. Clearing is asynchronous: _Clear() hands
 * the history a messenger, and the answer comes back as kHistoryCleared, after which the contacts
 * are loaded anew.
 */
#include <Alert.h>
#include <Button.h>
#include <InterfaceDefs.h>
#include <ListItem.h>
#include <ListView.h>
#include <Message.h>
#include <Messenger.h>
#include <ScrollBar.h>
#include <ScrollView.h>
#include <TextControl.h>
#include <TextView.h>
#include <View.h>

#include "CommandCodes.h"
#include "EventCodes.h"
#include "History.h"
#include "HistoryWindow.h"

namespace {

const rgb_color kContextColor = { 128, 128, 128, 255 };
const float kContactsWidth = 170;
const float kRowsHeight = 150;


// A line as the chat window shows it.
BString
Shown(const HistoryLine& line)
{
	BString text;
	if (line.kind == HistoryLine::kUndeliverable)
		text << "The message to " << line.participants << " could not be delivered:\n    ";
	else
		text << line.nickname << " :\n    ";
	text << line.text << "\n";
	return text;
}


// Wraps target in a vertical scroller named after it, so "rows" gives "rowsscroll". FrameResized()
// finds the scrollers by these names, so renaming a list or the text view means changing the
// lookups there too.
BScrollView*
Scrolled(BView* target)
{
	BScrollView* scrollview = new BScrollView(BString(target->Name()).Append("scroll").String(),
	        target, B_FOLLOW_NONE, 0, false, true, B_PLAIN_BORDER);
	scrollview->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	return scrollview;
}

} // namespace


HistoryWindow::HistoryWindow(History* history, BString ownAccount)
    : BWindow(BRect(150, 120, 750, 580), "History", B_TITLED_WINDOW, B_ASYNCHRONOUS_CONTROLS,
            B_CURRENT_WORKSPACE)
    , history(history)
    , ownAccount(ownAccount)
{
	BView* view = new BView(Bounds(), "view", B_FOLLOW_ALL, B_WILL_DRAW);
	view->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));

	searchfield = new BTextControl(BRect(10, 10, 300, 32), "search", "", "", NULL, B_FOLLOW_NONE,
	        B_WILL_DRAW | B_NAVIGABLE);
	searchfield->SetDivider(0);
	searchbutton = new BButton(BRect(310, 10, 390, 32), "searchbutton", "Search",
	        new BMessage(kHistorySearch), B_FOLLOW_NONE);
	clearbutton = new BButton(BRect(400, 10, 520, 32), "clearbutton", "Clear history\xE2\x80\xA6",
	        new BMessage(kHistoryClear), B_FOLLOW_NONE);

	contactlist = new BListView(BRect(0, 0, 10, 10), "contacts", B_SINGLE_SELECTION_LIST,
	        B_FOLLOW_NONE, B_WILL_DRAW | B_NAVIGABLE);
	contactlist->SetSelectionMessage(new BMessage(kHistoryContactChosen));
	rowlist = new BListView(BRect(0, 0, 10, 10), "rows", B_SINGLE_SELECTION_LIST, B_FOLLOW_NONE,
	        B_WILL_DRAW | B_NAVIGABLE);
	rowlist->SetSelectionMessage(new BMessage(kHistoryRowChosen));
	rowlist->SetInvocationMessage(new BMessage(kHistoryRowInvoked));
	linesview = new BTextView(
	        BRect(0, 0, 10, 10), "lines", BRect(5, 5, 5, 5), B_FOLLOW_NONE, B_WILL_DRAW);
	linesview->MakeEditable(false);

	view->AddChild(searchfield);
	view->AddChild(searchbutton);
	view->AddChild(clearbutton);
	view->AddChild(Scrolled(contactlist));
	view->AddChild(Scrolled(rowlist));
	view->AddChild(Scrolled(linesview));
	AddChild(view);

	searchbutton->MakeDefault(true);
	searchfield->MakeFocus(true);
	SetSizeLimits(500, 60000, 300, 60000);
	// With B_FOLLOW_NONE nothing moves by itself, so the first layout is done by hand. It must
	// come after the scrollers are attached, since FindView() searches the window's views.
	BRect bounds = Bounds();
	FrameResized(bounds.Width(), bounds.Height());
	_LoadContacts();
}


HistoryWindow::~HistoryWindow()
{
}


void
HistoryWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
	case kHistoryContactChosen:
		_ShowConversations();
		break;
	case kHistoryRowChosen:
		_ShowRow(false);
		break;
	case kHistoryRowInvoked:
		_ShowRow(true);
		break;
	case kHistorySearch:
		_Search();
		break;
	case kHistoryClear:
		_Clear();
		break;
	case kHistoryCleared:
		_Cleared(message);
		break;
	default:
		BWindow::MessageReceived(message);
		break;
	}
}


// At the opening size of 600 by 460 the right column starts at 190 and is 400 wide, and the text
// pane starts at 202 and is 248 high. Each inner view is 2 smaller than its scroller, and narrower
// again by the scroll bar.
void
HistoryWindow::FrameResized(float width, float height)
{
	float bar = B_V_SCROLL_BAR_WIDTH;
	float top = 42;
	float right = kContactsWidth + 20;
	FindView("contactsscroll")->MoveTo(10, top);
	FindView("contactsscroll")->ResizeTo(kContactsWidth, height - top - 10);
	contactlist->ResizeTo(kContactsWidth - bar - 2, height - top - 12);
	FindView("rowsscroll")->MoveTo(right, top);
	FindView("rowsscroll")->ResizeTo(width - right - 10, kRowsHeight);
	rowlist->ResizeTo(width - right - 12 - bar, kRowsHeight - 2);
	float linesTop = top + kRowsHeight + 10;
	FindView("linesscroll")->MoveTo(right, linesTop);
	FindView("linesscroll")->ResizeTo(width - right - 10, height - linesTop - 10);
	linesview->ResizeTo(width - right - 12 - bar, height - linesTop - 12);
	// Text wraps at the text rectangle, not at the view's edge, so its width must follow the
	// window.
	linesview->SetTextRect(BRect(5, 5, width - right - 20 - bar, 5));
}


void
HistoryWindow::_LoadContacts()
{
	contactlist->MakeEmpty();
	history->Contacts(ownAccount.String(), &contacts);
	for (const BString& contact : contacts)
		contactlist->AddItem(new BStringItem(contact.String()));
	_SetRows({});
	linesview->SetText("");
}


void
HistoryWindow::_ShowConversations()
{
	BString contact = _SelectedContact();
	if (contact.IsEmpty())
		return;
	std::vector<HistoryDatabase::Conversation> conversations;
	history->Conversations(ownAccount.String(), contact.String(), &conversations);
	std::vector<Row> found;
	for (const HistoryDatabase::Conversation& conversation : conversations) {
		Row row;
		row.conversation = conversation;
		found.push_back(row);
	}
	_SetRows(found);
	linesview->SetText("");
}


// A conversation row shows its lines; a hit shows itself between the lines
// around it, or (whole) its conversation.
void
HistoryWindow::_ShowRow(bool whole)
{
	// CurrentSelection() is -1 when no row is selected.
	int32 index = rowlist->CurrentSelection();
	if (index < 0 || size_t(index) >= rows.size())
		return;
	const Row& row = rows[size_t(index)];
	if (!row.hit) {
		_ShowLines(row.conversation.id);
		return;
	}
	if (whole) {
		_ShowLines(row.found.conversationId);
		return;
	}
	text_run_array grey;
	grey.count = 1;
	grey.runs[0].offset = 0;
	grey.runs[0].color = kContextColor;
	BString heading;
	heading << History::FormatTime(row.found.line.time) << "  " << row.found.line.participants
	        << "\n";
	linesview->SetText(heading.String(), &grey);
	// Insert() takes a byte count, so the added newline needs the + 1: a text of 20 bytes goes in
	// as 21. Inserting at TextLength() puts each piece after the last, and an empty neighbour is
	// skipped so that it leaves no blank line.
	if (!row.found.before.IsEmpty())
		linesview->Insert(linesview->TextLength(), BString(row.found.before).Append("\n").String(),
		        row.found.before.Length() + 1, &grey);
	BString hit = Shown(row.found.line);
	linesview->Insert(linesview->TextLength(), hit.String(), hit.Length());
	if (!row.found.after.IsEmpty())
		linesview->Insert(linesview->TextLength(), BString(row.found.after).Append("\n").String(),
		        row.found.after.Length() + 1, &grey);
}


void
HistoryWindow::_ShowLines(int64 conversationId)
{
	std::vector<HistoryLine> lines;
	history->Lines(conversationId, &lines);
	BString text;
	for (const HistoryLine& line : lines)
		text << Shown(line);
	linesview->SetText(text.String());
}


void
HistoryWindow::_Search()
{
	std::vector<HistoryDatabase::Hit> hits;
	// The search is given the account but no contact, so a selection in the contact list does not
	// narrow it.
	history->Search(ownAccount.String(), searchfield->Text(), kMaxHits, &hits);
	std::vector<Row> found;
	for (const HistoryDatabase::Hit& hit : hits) {
		Row row;
		row.hit = true;
		row.found = hit;
		found.push_back(row);
	}
	_SetRows(found);
	// With hits the summary stays empty, which wipes the text shown before.
	BString summary;
	if (hits.empty())
		summary << "Nothing found.";
	linesview->SetText(summary.String());
}


void
HistoryWindow::_Clear()
{
	BString contact = _SelectedContact();
	BString text;
	int32 choice;
	if (contact.IsEmpty()) {
		text << "Remove all history of " << ownAccount << "? It cannot be brought back.";
		BAlert* alert = new BAlert("History", text.String(), "Cancel", "Remove all", NULL,
		        B_WIDTH_AS_USUAL, B_WARNING_ALERT);
		// Go() waits for a button and returns its index. This alert offers no single contact, so
		// its 1, "Remove all", becomes 2, the index "All" has in the other alert.
		choice = alert->Go() == 1 ? 2 : 0;
	} else {
		text << "Remove the history with " << contact << ", or all history of " << ownAccount
		     << "? It cannot be brought back.";
		BAlert* alert = new BAlert("History", text.String(), "Cancel", "This contact", "All",
		        B_WIDTH_AS_USUAL, B_WARNING_ALERT);
		choice = alert->Go();
	}
	// Cancel is 0 in both alerts. A 1 can only come from the alert shown with a contact selected,
	// so the name passed below is not empty then.
	if (choice != 1 && choice != 2)
		return;
	// The answer arrives as a message to this window and is handled after this method returns, so
	// the text set below cannot overwrite the result. The button stays disabled until then, so a
	// second clearing cannot be started from here meanwhile.
	history->Clear(ownAccount.String(), choice == 1 ? contact.String() : NULL, BMessenger(this));
	clearbutton->SetEnabled(false);
	linesview->SetText("Clearing history\xE2\x80\xA6");
}


void
HistoryWindow::_Cleared(BMessage* message)
{
	clearbutton->SetEnabled(true);
	// Starts as an error, so an answer without "status" is reported as a failure.
	int32 status = B_ERROR;
	message->FindInt32("status", &status);
	// Must come before the outcome is written, because _LoadContacts() blanks the text pane. It
	// runs after a failure too.
	_LoadContacts();
	if (status == B_OK) {
		linesview->SetText("History cleared.");
		return;
	}
	BString text("History could not be cleared: ");
	text << message->FindString("error");
	linesview->SetText(text.String());
}


void
HistoryWindow::_SetRows(const std::vector<Row>& found)
{
	rowlist->MakeEmpty();
	rows = found;
	for (const Row& row : rows) {
		BString label;
		if (row.hit) {
			label << History::FormatTime(row.found.line.time) << "  " << row.found.line.nickname
			      << ": " << row.found.snippet;
			// A list row is a single line, so line breaks in the nickname or snippet become
			// blanks.
			label.ReplaceAll('\n', ' ');
		} else {
			label << History::FormatTime(row.conversation.firstTime) << "  "
			      << row.conversation.participants << "  (" << row.conversation.lineCount
			      << (row.conversation.lineCount == 1 ? " line)" : " lines)");
		}
		rowlist->AddItem(new BStringItem(label.String()));
	}
}


BString
HistoryWindow::_SelectedContact() const
{
	// The index is valid for contacts because _LoadContacts() adds the list items in that order.
	// An empty result means that no contact is selected, and both callers test for it.
	int32 index = contactlist->CurrentSelection();
	if (index < 0 || size_t(index) >= contacts.size())
		return "";
	return contacts[size_t(index)];
}

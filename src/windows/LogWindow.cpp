#include <InterfaceDefs.h>
#include <ListItem.h>
#include <ListView.h>
#include <Message.h>
#include <ScrollView.h>
#include <View.h>

#include "EventCodes.h"
#include "LogWindow.h"
#include "MsnSession.h"

namespace {


// A row keeps the line exactly as it went over the wire and shows its line
// ends as arrows, which the font would otherwise draw as boxes, and a NUL
// as a visible sign instead of ending the text there.
class LogItem : public BStringItem {
public:
	LogItem(const BString& line)
	    : BStringItem(Shown(line).String())
	    , line(line)
	{
	}


	static BString Shown(BString text)
	{
		text.ReplaceAll("\r\n", "\n");
		text.ReplaceAll("\r", "\n");
		text.ReplaceAll("\n", " \xe2\x86\xb5 ");
		BString shown;
		for (int32 i = 0; i < text.Length(); i++) {
			if (text[i] == '\0')
				shown << "\xe2\x90\x80";
			else
				shown.Append(text[i], 1);
		}
		return shown;
	}

	BString line;
};

} // namespace


LogWindow::LogWindow(MsnSession* session)
    : BWindow(BRect(450, 100, 900, 500), "Log", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
            B_ASYNCHRONOUS_CONTROLS, B_CURRENT_WORKSPACE)
{
	BView* view = new BView(Bounds(), "view", B_FOLLOW_ALL, B_WILL_DRAW);
	view->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));

	BRect frame = Bounds();
	frame.InsetBy(18, 10);
	frame.OffsetTo(11, 11);
	loglist = new BListView(frame, "loglist", B_SINGLE_SELECTION_LIST, B_FOLLOW_ALL,
	        B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
	BScrollView* scrollview
	        = new BScrollView("scrollview", loglist, B_FOLLOW_ALL, 0, false, true, B_PLAIN_BORDER);
	scrollview->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));

	view->AddChild(scrollview);
	AddChild(view);

	if (session != NULL)
		session->WatchLog(this);
}


LogWindow::~LogWindow()
{
	// The list does not own its rows.
	for (int32 i = loglist->CountItems() - 1; i >= 0; i--)
		delete loglist->RemoveItem(i);
}


void
LogWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
	case kLogLine: {
		BString text = MsnSession::LoggedLine(*message);
		if (Lock()) {
			loglist->AddItem(new LogItem(text));
			Unlock();
		}
		break;
	}
	default:
		BWindow::MessageReceived(message);
		break;
	}
}


int32
LogWindow::CountLines() const
{
	return loglist->CountItems();
}


BString
LogWindow::LineAt(int32 index) const
{
	LogItem* row = static_cast<LogItem*>(loglist->ItemAt(index));
	return row != NULL ? row->line : BString();
}

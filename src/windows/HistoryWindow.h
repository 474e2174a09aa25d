#ifndef CHIRPA_WINDOWS_HISTORYWINDOW_H
#define CHIRPA_WINDOWS_HISTORYWINDOW_H

#include <vector>

#include <String.h>
#include <Window.h>

#include "HistoryDatabase.h"

class BButton;
class BListView;
class BTextControl;
class BTextView;
class History;

// The signed-in account's history: the contacts on the left, the
// conversations with the chosen one (or the hits of a search) above, and the
// lines of the chosen conversation (or a hit with the lines around it) below.
// Opening a hit shows its whole conversation.
class HistoryWindow : public BWindow {
public:
	HistoryWindow(History* history, BString ownAccount);
	virtual ~HistoryWindow() override;

	virtual void MessageReceived(BMessage* message) override;
	virtual void FrameResized(float width, float height) override;

	// Hits shown for one search at most.
	static const int32 kMaxHits = 200;

private:
	struct Row {
		bool hit = false;
		HistoryDatabase::Conversation conversation;
		HistoryDatabase::Hit found;
	};

	void _LoadContacts();
	void _ShowConversations();
	void _ShowRow(bool whole);
	void _ShowLines(int64 conversationId);
	void _Search();
	void _Clear();
	void _Cleared(BMessage* message);
	void _SetRows(const std::vector<Row>& rows);
	BString _SelectedContact() const;

	History* history; // not owned; the application's, which outlives every window
	BString ownAccount;
	BTextControl* searchfield;
	BButton* searchbutton;
	BButton* clearbutton;
	BListView* contactlist;
	BListView* rowlist;
	BTextView* linesview;
	std::vector<BString> contacts; // in contactlist's order
	std::vector<Row> rows; // in rowlist's order
};

#endif // CHIRPA_WINDOWS_HISTORYWINDOW_H

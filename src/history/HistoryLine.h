#ifndef CHIRPA_HISTORY_HISTORYLINE_H
#define CHIRPA_HISTORY_HISTORYLINE_H

#include <String.h>
#include <SupportDefs.h>

// One line of a conversation as history keeps it.
struct HistoryLine {
	enum Kind {
		kSent = 1,
		kReceived = 2,
		kUndeliverable = 3, // a text the user wrote that could not be delivered
	};

	int64 time = 0; // milliseconds since 1970, UTC
	int32 kind = kReceived;
	BString ownAccount; // the account signed in
	BString conversation; // the conversation's id (History::NewConversationId)
	BString participants; // the other participants' accounts, blank-separated
	BString sender; // the account that wrote it
	BString nickname; // the sender's nickname as shown
	BString text;
};

#endif // CHIRPA_HISTORY_HISTORYLINE_H

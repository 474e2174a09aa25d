/*
 * Records the probe's messages as history lines and prints stored ones as tab-separated rows.
 * Sent, Received and Undeliverable differ in kind and sender, and all end in _Record, which adds
 * the conversation id and time and passes the line to History. Printing is separate: it needs no
 * ProbeHistory object and opens the database read-only.
 */
#include <cstdio>
#include <ctime>
#include <vector>

#include <Entry.h>
#include <Messenger.h>

#include "ChirpaPreferences.h"
#include "History.h"
#include "HistoryDatabase.h"
#include "ProbeHistory.h"

namespace {

const int kHistoryUnreadable = 5;


// A field on one line: tabs, line breaks and backslashes escaped.
BString
Field(BString text)
{
	// Backslashes go first. Done later, this would double the ones added by the other
	// replacements, and a tab would come out as two backslashes and a t.
	text.ReplaceAll("\\", "\\\\");
	text.ReplaceAll("\t", "\\t");
	text.ReplaceAll("\r", "\\r");
	text.ReplaceAll("\n", "\\n");
	return text;
}


// "2026-12-21T14:02:03.123Z"
BString
UtcTime(int64 time)
{
	// time counts milliseconds: 1500 gives second 1 here and ".500Z" below.
	std::time_t seconds = std::time_t(time / 1000);
	char text[40] = "";
	if (std::tm* utc = std::gmtime(&seconds))
		std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", utc);
	char millis[8];
	std::snprintf(millis, sizeof(millis), ".%03dZ", int(time % 1000));
	return BString(text) << millis;
}


const char*
KindWord(int32 kind)
{
	switch (kind) {
	case HistoryLine::kSent:
		return "sent";
	case HistoryLine::kUndeliverable:
		return "undeliverable";
	default:
		return "received";
	}
}


BString
Columns(const HistoryLine& line)
{
	BString row;
	row << UtcTime(line.time) << "\t" << Field(line.conversation) << "\t" << KindWord(line.kind)
	    << "\t" << Field(line.sender) << "\t" << Field(line.nickname) << "\t" << Field(line.text);
	return row;
}

} // namespace


ProbeHistory::ProbeHistory(const char* ownAccount, bool keep)
    : ownAccount(ownAccount)
    , history(NULL)
{
	ChirpaPreferences preferences;
	// With no stored preference, history is kept. Otherwise history stays NULL, which _Record
	// takes as the sign to do nothing.
	if (keep && preferences.GetBool(ChirpaPreferences::kKeepHistory, true))
		history = new History();
}


ProbeHistory::~ProbeHistory()
{
	delete history;
}


void
ProbeHistory::SetOwnNickname(const BString& nickname)
{
	std::lock_guard<std::mutex> lock(idsLock);
	ownNickname = nickname;
}


void
ProbeHistory::Sent(const BString& contact, const BString& text)
{
	BString nickname;
	{
		// The nickname is copied in its own scope so the lock is released before _Record, which
		// takes the same mutex. std::mutex is not recursive, so holding it across the call would
		// deadlock.
		std::lock_guard<std::mutex> lock(idsLock);
		nickname = ownNickname;
	}
	_Record(HistoryLine::kSent, contact, ownAccount, nickname, text);
}


void
ProbeHistory::Received(const BString& contact, const BString& nickname, const BString& text)
{
	_Record(HistoryLine::kReceived, contact, contact, nickname, text);
}


void
ProbeHistory::Undeliverable(const BString& contact, const BString& text)
{
	BString nickname;
	{
		std::lock_guard<std::mutex> lock(idsLock);
		nickname = ownNickname;
	}
	_Record(HistoryLine::kUndeliverable, contact, ownAccount, nickname, text);
}


int
ProbeHistory::Print(const char* ownAccount, const char* words)
{
	BString path = HistoryDatabase::DefaultPath();
	if (!BEntry(path.String()).Exists())
		return 0; // nothing kept yet
	HistoryDatabase database;
	status_t status = database.Open(path.String(), HistoryDatabase::kReadOnly);
	if (status == B_OK && words == NULL) {
		std::vector<HistoryLine> lines;
		status = database.AllLines(ownAccount, &lines);
		for (const HistoryLine& line : lines)
			std::printf("%s\n", Columns(line).String());
	} else if (status == B_OK) {
		std::vector<HistoryDatabase::Hit> hits;
		status = database.Search(ownAccount, words, 1000, &hits);
		for (const HistoryDatabase::Hit& hit : hits) {
			// A search row has the six usual columns plus the text before and after the hit.
			std::printf("%s\t%s\t%s\n", Columns(hit.line).String(), Field(hit.before).String(),
			        Field(hit.after).String());
		}
	}
	// Checked once for opening and for both kinds of query, since each leaves its result in
	// status.
	if (status != B_OK) {
		std::fprintf(
		        stderr, "chirpa-probe: %s: %s\n", path.String(), database.ErrorText().String());
		return kHistoryUnreadable;
	}
	return 0;
}


void
ProbeHistory::_Record(int32 kind, const BString& contact, const BString& sender,
        const BString& nickname, const BString& text)
{
	if (history == NULL)
		return;
	HistoryLine line;
	{
		std::lock_guard<std::mutex> lock(idsLock);
		// Looking up a new contact inserts an empty id, which the next test fills. Later lines for
		// that contact find it and join the same conversation. The lock keeps two threads from
		// each making an id.
		BString& id = conversationIds[contact.String()];
		if (id.IsEmpty())
			id = History::NewConversationId();
		line.conversation = id;
	}
	line.time = History::Now();
	line.kind = kind;
	line.ownAccount = ownAccount;
	line.participants = contact;
	line.sender = sender;
	line.nickname = nickname;
	line.text = text;
	// Nobody to tell of a failure but standard error, once.
	history->Record(line, BMessenger());
}

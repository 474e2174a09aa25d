#ifndef CHIRPA_PROBE_PROBEHISTORY_H
#define CHIRPA_PROBE_PROBEHISTORY_H

#include <map>
#include <mutex>
#include <string>

#include <String.h>

class History;

// The probe's conversations in the history file, as a chat window keeps them:
// one conversation per contact for the run. Safe from any thread.
class ProbeHistory {
public:
	// Records into the user's history file unless the user turned history off
	// (or keep is false).
	ProbeHistory(const char* ownAccount, bool keep);
	// Writes what is still queued.
	~ProbeHistory();

	void SetOwnNickname(const BString& nickname);
	void Sent(const BString& contact, const BString& text);
	void Received(const BString& contact, const BString& nickname, const BString& text);
	void Undeliverable(const BString& contact, const BString& text);

	// --history: prints ownAccount's lines (or, with words, the lines holding
	// them and the lines around each) to standard output, without writing
	// anything. Returns 0, or 5 when the history file cannot be read.
	static int Print(const char* ownAccount, const char* words);

	ProbeHistory(const ProbeHistory&) = delete;
	ProbeHistory& operator=(const ProbeHistory&) = delete;

private:
	void _Record(int32 kind, const BString& contact, const BString& sender, const BString& nickname,
	        const BString& text);

	BString ownAccount;
	History* history; // owned; NULL when history is not kept

	std::mutex idsLock; // guards ownNickname and conversationIds
	BString ownNickname;
	std::map<std::string, BString> conversationIds; // by contact
};

#endif // CHIRPA_PROBE_PROBEHISTORY_H

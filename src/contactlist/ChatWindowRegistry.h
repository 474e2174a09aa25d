#ifndef CHIRPA_CONTACTLIST_CHATWINDOWREGISTRY_H
#define CHIRPA_CONTACTLIST_CHATWINDOWREGISTRY_H

#include <functional>
#include <vector>

#include <Messenger.h>
#include <String.h>

class BMessage;
class ChatWindow;

// The chat windows the contact list window opened, known by token and by
// the contact of their conversation. A chat window closes on its own thread
// and says so in a message, so an entry may name a window that is gone until
// that message arrives: every use locks the window by its token first. Used
// on the contact list window's thread only.
class ChatWindowRegistry {
public:
	ChatWindowRegistry();
	~ChatWindowRegistry();

	// Keeps window under account and shows it.
	void Add(ChatWindow* window, const BString& account);
	// The token of the window kept under account, or -1; the window may
	// have gone.
	int32 Find(const BString& account) const;
	// The open window kept under account, locked (the caller unlocks it), or
	// NULL; an entry of a window that has gone is dropped.
	ChatWindow* Lock(const BString& account);
	void Remove(int32 token);
	// Runs work on every open window, each locked while it runs.
	void ForEach(const std::function<void(ChatWindow*)>& work);
	// Posts a copy of message to every window.
	void Broadcast(BMessage* message) const;
	// Closes every window; once each has run its QuitRequested, none
	// touches its conversation any more.
	void CloseAll();

	ChatWindowRegistry(const ChatWindowRegistry&) = delete;
	ChatWindowRegistry& operator=(const ChatWindowRegistry&) = delete;

private:
	struct Entry {
		BMessenger window;
		BString account;
	};

	static ChatWindow* _LockToken(int32 token);

	std::vector<Entry> windows;
};

#endif // CHIRPA_CONTACTLIST_CHATWINDOWREGISTRY_H

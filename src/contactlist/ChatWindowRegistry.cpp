/*
 * Keeps track of open chat windows without trusting stored pointers. Entries hold messengers, and
 * _LockToken turns a token into a locked window or NULL if it has gone.
 */
#include <Looper.h>
#include <Message.h>

#include "ChatWindow.h"
#include "ChatWindowRegistry.h"


ChatWindowRegistry::ChatWindowRegistry()
{
}


ChatWindowRegistry::~ChatWindowRegistry()
{
}


void
ChatWindowRegistry::Add(ChatWindow* window, const BString& account)
{
	// The messenger is made before Show() starts the window's thread, after which the window may
	// close at any time.
	windows.push_back({ BMessenger(NULL, window), account });
	window->Show();
}


int32
ChatWindowRegistry::Find(const BString& account) const
{
	for (const Entry& entry : windows) {
		if (entry.account == account)
			return entry.window.Token();
	}
	return -1;
}


ChatWindow*
ChatWindowRegistry::Lock(const BString& account)
{
	for (;;) {
		int32 token = Find(account);
		if (token < 0)
			return NULL;
		if (ChatWindow* window = _LockToken(token))
			return window;
		// Drops the dead entry and searches again, as a later entry may hold an open window for
		// the same account.
		Remove(token);
	}
}


void
ChatWindowRegistry::Remove(int32 token)
{
	for (auto entry = windows.begin(); entry != windows.end(); ++entry) {
		if (entry->window.Token() == token) {
			windows.erase(entry);
			return;
		}
	}
}


void
ChatWindowRegistry::ForEach(const std::function<void(ChatWindow*)>& work)
{
	// Walks a copy, so work may add or remove entries.
	std::vector<Entry> open = windows;
	for (const Entry& entry : open) {
		ChatWindow* window = _LockToken(entry.window.Token());
		if (window == NULL)
			continue;
		work(window);
		window->Unlock();
	}
}


void
ChatWindowRegistry::Broadcast(BMessage* message) const
{
	for (const Entry& entry : windows)
		entry.window.SendMessage(message);
}


void
ChatWindowRegistry::CloseAll()
{
	while (!windows.empty()) {
		int32 token = windows.front().window.Token();
		windows.erase(windows.begin());
		// Locked, the window is between two messages; having run its
		// QuitRequested here, it no longer touches its conversation.
		ChatWindow* window = _LockToken(token);
		if (window == NULL)
			continue; // it closed on its own meanwhile
		// Quit() destroys the window along with its lock, so only a refusal needs Unlock().
		if (window->QuitRequested())
			window->Quit();
		else
			window->Unlock();
	}
}


ChatWindow*
ChatWindowRegistry::_LockToken(int32 token)
{
	BLooper* looper = BLooper::LockLooper(token);
	ChatWindow* window = dynamic_cast<ChatWindow*>(looper);
	// A looper of another class was locked too and must be released, as the caller sees only NULL.
	if (window == NULL && looper != NULL)
		looper->Unlock();
	return window;
}

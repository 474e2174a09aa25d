#ifndef CHIRPA_STORE_CONTACT_H
#define CHIRPA_STORE_CONTACT_H

#include <atomic>

#include <Locker.h>
#include <String.h>

// One person known to the service. Contacts of the store share its lock, so a
// reader on a window thread never sees a half-written field.
class Contact {
public:
	Contact(BString acc, BString nick, BString stat, BLocker* lock = NULL);

	BString GetAccount() const;
	BString GetNickname() const;
	BString GetStatus() const;
	BString GetName() const;

	void SetStatus(BString stat);
	// Leaves the name alone.
	void SetNickname(BString nick);
	void SetName(BString n);

	// Every status but "FLN" counts as online, "HDN" included.
	bool Online() const;

private:
	BString account;
	BString nickname;
	BString status;
	BString name;
	// status != "FLN", kept beside it: a heading counts its members online
	// at every redraw, thousands of them, without taking the lock each time.
	std::atomic<bool> online;
	BLocker* lock; // not owned; the store's lock, or NULL outside a store
};

#endif // CHIRPA_STORE_CONTACT_H

#ifndef CHIRPA_KEYRING_KEYRING_H
#define CHIRPA_KEYRING_KEYRING_H

#include <SupportDefs.h>
#include <String.h>

// The desktop's credential store. Each account has at most one password,
// filed under the program's own schema. No call waits longer than a few
// seconds: a missing bus or service, a locked keyring or a prompt nobody
// answers makes it fail instead, and the caller carries on without the store.
class BKeyring {
public:
	// Files password under account, replacing an earlier one. B_OK, or
	// B_TIMED_OUT, B_NOT_ALLOWED (locked), B_BAD_VALUE or B_ERROR.
	static status_t StorePassword(const char* account, const char* password);

	// B_OK with the password; B_NAME_NOT_FOUND when none is filed;
	// B_NOT_ALLOWED when the keyring is locked; B_TIMED_OUT or B_ERROR when
	// the store is unavailable. password is empty on every failure.
	static status_t LookupPassword(const char* account, BString* password);

	// Removes the account's password; B_OK also when there was none.
	static status_t ClearPassword(const char* account);
};

#endif // CHIRPA_KEYRING_KEYRING_H

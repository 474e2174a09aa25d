#ifndef CHIRPA_TESTS_KEYRINGTESTSUPPORT_H
#define CHIRPA_TESTS_KEYRINGTESTSUPPORT_H

#include <OS.h>
#include <Keyring.h>

// The keyring daemon of the test session answers before its login
// collection is ready: try a store under probeAccount until one goes
// through, a bounded number of times.
inline bool
WaitForKeyring(const char* probeAccount)
{
	for (int attempt = 0; attempt < 30; attempt++) {
		if (BKeyring::StorePassword(probeAccount, "probe") == B_OK) {
			BKeyring::ClearPassword(probeAccount);
			return true;
		}
		snooze(100000);
	}
	return false;
}

#endif // CHIRPA_TESTS_KEYRINGTESTSUPPORT_H

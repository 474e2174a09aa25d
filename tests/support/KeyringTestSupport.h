#ifndef CHIRPA_TESTS_KEYRINGTESTSUPPORT_H
#define CHIRPA_TESTS_KEYRINGTESTSUPPORT_H

#include <libsecret/secret.h>

#include <OS.h>
#include <Keyring.h>

// The keyring daemon of the test session answers before its login
// collection is ready: try a store under probeAccount until one goes
// through, for up to a minute and a half (a machine busy with a parallel
// test run starts it slowly; half a minute was seen not to be enough).
inline bool
WaitForKeyring(const char* probeAccount)
{
	bigtime_t deadline = system_time() + 90000000;
	while (system_time() < deadline) {
		if (BKeyring::StorePassword(probeAccount, "probe") == B_OK) {
			BKeyring::ClearPassword(probeAccount);
			return true;
		}
		snooze(100000);
	}
	return false;
}


// Locks the session's default collection, as a screen lock or the user
// would; only a prompt can unlock it again.
inline bool
LockDefaultCollection()
{
	SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, NULL, NULL);
	if (service == NULL)
		return false;
	SecretCollection* collection = secret_collection_for_alias_sync(
	        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, NULL, NULL);
	bool locked = false;
	if (collection != NULL) {
		GList* objects = g_list_append(NULL, collection);
		locked = secret_service_lock_sync(service, objects, NULL, NULL, NULL) > 0;
		g_list_free(objects);
		g_object_unref(collection);
	}
	g_object_unref(service);
	return locked;
}

#endif // CHIRPA_TESTS_KEYRINGTESTSUPPORT_H

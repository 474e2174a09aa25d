#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <libsecret/secret.h>

#include <OS.h>

#include "Keyring.h"

namespace {

// How long the store may take to answer, and how long a cancelled call may
// take to unwind before its worker is abandoned.
constexpr std::chrono::seconds kDeadline(5);
constexpr std::chrono::seconds kGrace(1);

const SecretSchema kSchema = {
	"org.chirpa.Password",
	SECRET_SCHEMA_NONE,
	{
	        { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
	        { NULL, SECRET_SCHEMA_ATTRIBUTE_STRING },
	},
	0,
	NULL,
	NULL,
	NULL,
	NULL,
	NULL,
	NULL,
	NULL,
};


void
Wipe(std::string& secret)
{
	volatile char* bytes = secret.data();
	for (size_t i = 0; i < secret.size(); i++)
		bytes[i] = 0;
	secret.clear();
}


// One call into the store, shared between the caller and the worker that
// runs it, so that an abandoned worker still has valid inputs and outputs.
struct Call {
	Call(const char* account, const char* password)
	    : account(account != NULL ? account : "")
	    , password(password != NULL ? password : "")
	    , cancellable(g_cancellable_new())
	{
	}

	~Call()
	{
		Wipe(password);
		g_object_unref(cancellable);
	}

	std::string account;
	std::string password; // the input of a store, the result of a lookup
	GCancellable* cancellable;
	status_t status = B_ERROR;

	std::mutex doneLock;
	std::condition_variable doneChanged;
	bool done = false;
};


status_t
StatusFor(GError* error)
{
	if (error == NULL)
		return B_ERROR;
	status_t status = B_ERROR;
	if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
		status = B_TIMED_OUT; // only the deadline cancels a call
	else if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
		status = B_NOT_ALLOWED;
	g_error_free(error);
	return status;
}


// Runs work on a worker thread and waits for it at most kDeadline; then the
// call is cancelled, and a worker that still does not return is left behind.
status_t
RunWithDeadline(const std::shared_ptr<Call>& call, void (*work)(Call& call))
{
	if (!g_utf8_validate(call->account.c_str(), -1, NULL))
		return B_BAD_VALUE;

	std::thread worker([call, work] {
		work(*call);
		std::lock_guard<std::mutex> guard(call->doneLock);
		call->done = true;
		call->doneChanged.notify_all();
	});

	bool finished;
	{
		BBlockingWait wait;
		std::unique_lock<std::mutex> guard(call->doneLock);
		finished = call->doneChanged.wait_for(guard, kDeadline, [&call] { return call->done; });
		if (!finished) {
			g_cancellable_cancel(call->cancellable);
			finished = call->doneChanged.wait_for(guard, kGrace, [&call] { return call->done; });
		}
	}

	if (!finished) {
		worker.detach();
		return B_TIMED_OUT;
	}
	{
		BBlockingWait wait;
		worker.join();
	}
	return call->status;
}


// True when the default collection exists and is locked: a store that holds
// nothing visible may then simply be hiding what it has.
bool
DefaultCollectionLocked(SecretService* service, GCancellable* cancellable)
{
	SecretCollection* collection = secret_collection_for_alias_sync(
	        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, NULL);
	if (collection == NULL)
		return false;
	bool locked = secret_collection_get_locked(collection);
	g_object_unref(collection);
	return locked;
}


void
Lookup(Call& call)
{
	GError* error = NULL;
	SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, call.cancellable, &error);
	if (service == NULL) {
		call.status = StatusFor(error);
		return;
	}

	// No unlocking: a locked item or collection counts as unavailable rather
	// than a prompt on the screen.
	GHashTable* attributes
	        = secret_attributes_build(&kSchema, "account", call.account.c_str(), NULL);
	GList* items = secret_service_search_sync(service, &kSchema, attributes,
	        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
	        call.cancellable, &error);
	g_hash_table_unref(attributes);

	if (error != NULL) {
		call.status = StatusFor(error);
	} else {
		bool found = false;
		bool locked = false;
		for (GList* node = items; node != NULL && !found; node = node->next) {
			SecretItem* item = SECRET_ITEM(node->data);
			if (secret_item_get_locked(item)) {
				locked = true;
				continue;
			}
			SecretValue* value = secret_item_get_secret(item);
			if (value == NULL)
				continue;
			const gchar* text = secret_value_get_text(value);
			if (text != NULL) {
				call.password = text;
				found = true;
			}
			secret_value_unref(value);
		}
		if (found)
			call.status = B_OK;
		else if (locked || DefaultCollectionLocked(service, call.cancellable))
			call.status = B_NOT_ALLOWED;
		else if (g_cancellable_is_cancelled(call.cancellable))
			call.status = B_TIMED_OUT;
		else
			call.status = B_NAME_NOT_FOUND;
	}
	g_list_free_full(items, g_object_unref);
	g_object_unref(service);
}


void
Store(Call& call)
{
	std::string label = "Chirpa password for " + call.account;
	GError* error = NULL;
	gboolean stored = secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(),
	        call.password.c_str(), call.cancellable, &error, "account", call.account.c_str(), NULL);
	call.status = stored ? B_OK : StatusFor(error);
}


void
Clear(Call& call)
{
	GError* error = NULL;
	secret_password_clear_sync(
	        &kSchema, call.cancellable, &error, "account", call.account.c_str(), NULL);
	// FALSE without an error means there was nothing to remove.
	call.status = error == NULL ? B_OK : StatusFor(error);
}

} // namespace


status_t
BKeyring::StorePassword(const char* account, const char* password)
{
	if (password == NULL || !g_utf8_validate(password, -1, NULL))
		return B_BAD_VALUE;
	auto call = std::make_shared<Call>(account, password);
	return RunWithDeadline(call, Store);
}


status_t
BKeyring::LookupPassword(const char* account, BString* password)
{
	if (password == NULL)
		return B_BAD_VALUE;
	password->SetTo("");
	auto call = std::make_shared<Call>(account, nullptr);
	status_t status = RunWithDeadline(call, Lookup);
	if (status == B_OK)
		password->SetTo(call->password.c_str());
	return status;
}


status_t
BKeyring::ClearPassword(const char* account)
{
	auto call = std::make_shared<Call>(account, nullptr);
	return RunWithDeadline(call, Clear);
}

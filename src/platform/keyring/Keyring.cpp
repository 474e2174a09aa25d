#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <libsecret/secret.h>

#include <LazyLibrary.h>
#include <OS.h>

#include "Keyring.h"

namespace {

// How long the store may take to answer, and how long a cancelled call may
// take to unwind before its worker is abandoned.
constexpr std::chrono::seconds kDeadline(5);
constexpr std::chrono::seconds kGrace(1);

// libsecret and what it needs of GLib, opened the first time the store is
// used: until then neither it nor GLib, GObject and GIO are loaded, which
// spares a session that never touches the keyring their pages and their
// start-up work.
struct Secret {
	decltype(&g_cancellable_new) cancellable_new;
	decltype(&g_cancellable_cancel) cancellable_cancel;
	decltype(&g_cancellable_is_cancelled) cancellable_is_cancelled;
	decltype(&g_object_unref) object_unref;
	decltype(&g_error_matches) error_matches;
	decltype(&g_error_free) error_free;
	decltype(&g_io_error_quark) io_error_quark;
	decltype(&g_utf8_validate) utf8_validate;
	decltype(&g_hash_table_unref) hash_table_unref;
	decltype(&g_list_free_full) list_free_full;
	decltype(&secret_error_get_quark) error_get_quark;
	decltype(&secret_service_get_sync) service_get_sync;
	decltype(&secret_service_search_sync) service_search_sync;
	decltype(&secret_collection_for_alias_sync) collection_for_alias_sync;
	decltype(&secret_collection_get_locked) collection_get_locked;
	decltype(&secret_attributes_build) attributes_build;
	decltype(&secret_item_get_locked) item_get_locked;
	decltype(&secret_item_get_secret) item_get_secret;
	decltype(&secret_value_get_text) value_get_text;
	decltype(&secret_value_unref) value_unref;
	decltype(&secret_password_store_sync) password_store_sync;
	decltype(&secret_password_clear_sync) password_clear_sync;
};


// The library's functions, or NULL when it cannot be loaded: the store then
// counts as unavailable.
const Secret*
SecretLibrary()
{
	static const Secret* loaded = []() -> const Secret* {
		static BPrivate::LazyLibrary library("libsecret-1.so.0");
		static Secret table;
		library.Resolve(table.cancellable_new, "g_cancellable_new");
		library.Resolve(table.cancellable_cancel, "g_cancellable_cancel");
		library.Resolve(table.cancellable_is_cancelled, "g_cancellable_is_cancelled");
		library.Resolve(table.object_unref, "g_object_unref");
		library.Resolve(table.error_matches, "g_error_matches");
		library.Resolve(table.error_free, "g_error_free");
		library.Resolve(table.io_error_quark, "g_io_error_quark");
		library.Resolve(table.utf8_validate, "g_utf8_validate");
		library.Resolve(table.hash_table_unref, "g_hash_table_unref");
		library.Resolve(table.list_free_full, "g_list_free_full");
		library.Resolve(table.error_get_quark, "secret_error_get_quark");
		library.Resolve(table.service_get_sync, "secret_service_get_sync");
		library.Resolve(table.service_search_sync, "secret_service_search_sync");
		library.Resolve(table.collection_for_alias_sync, "secret_collection_for_alias_sync");
		library.Resolve(table.collection_get_locked, "secret_collection_get_locked");
		library.Resolve(table.attributes_build, "secret_attributes_build");
		library.Resolve(table.item_get_locked, "secret_item_get_locked");
		library.Resolve(table.item_get_secret, "secret_item_get_secret");
		library.Resolve(table.value_get_text, "secret_value_get_text");
		library.Resolve(table.value_unref, "secret_value_unref");
		library.Resolve(table.password_store_sync, "secret_password_store_sync");
		library.Resolve(table.password_clear_sync, "secret_password_clear_sync");
		return library.Complete() ? &table : NULL;
	}();
	return loaded;
}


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
	Call(const Secret& secret, const char* account, const char* password)
	    : secret(secret)
	    , account(account != NULL ? account : "")
	    , password(password != NULL ? password : "")
	    , cancellable(secret.cancellable_new())
	{
	}

	~Call()
	{
		Wipe(password);
		secret.object_unref(cancellable);
	}

	const Secret& secret;

	std::string account;
	std::string password; // the input of a store, the result of a lookup
	GCancellable* cancellable;
	status_t status = B_ERROR;

	std::mutex doneLock;
	std::condition_variable doneChanged;
	bool done = false;
};


status_t
StatusFor(const Secret& secret, GError* error)
{
	if (error == NULL)
		return B_ERROR;
	status_t status = B_ERROR;
	if (secret.error_matches(error, secret.io_error_quark(), G_IO_ERROR_CANCELLED))
		status = B_TIMED_OUT; // only the deadline cancels a call
	else if (secret.error_matches(error, secret.error_get_quark(), SECRET_ERROR_IS_LOCKED))
		status = B_NOT_ALLOWED;
	secret.error_free(error);
	return status;
}


// Runs work on a worker thread and waits for it at most kDeadline; then the
// call is cancelled, and a worker that still does not return is left behind.
status_t
RunWithDeadline(const std::shared_ptr<Call>& call, void (*work)(Call& call))
{
	if (!call->secret.utf8_validate(call->account.c_str(), -1, NULL))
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
			call->secret.cancellable_cancel(call->cancellable);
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
DefaultCollectionLocked(const Secret& secret, SecretService* service, GCancellable* cancellable)
{
	SecretCollection* collection = secret.collection_for_alias_sync(
	        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, NULL);
	if (collection == NULL)
		return false;
	bool locked = secret.collection_get_locked(collection);
	secret.object_unref(collection);
	return locked;
}


void
Lookup(Call& call)
{
	const Secret& secret = call.secret;
	GError* error = NULL;
	SecretService* service = secret.service_get_sync(SECRET_SERVICE_NONE, call.cancellable, &error);
	if (service == NULL) {
		call.status = StatusFor(secret, error);
		return;
	}

	// No unlocking: a locked item or collection counts as unavailable rather
	// than a prompt on the screen.
	GHashTable* attributes
	        = secret.attributes_build(&kSchema, "account", call.account.c_str(), NULL);
	GList* items = secret.service_search_sync(service, &kSchema, attributes,
	        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
	        call.cancellable, &error);
	secret.hash_table_unref(attributes);

	if (error != NULL) {
		call.status = StatusFor(secret, error);
	} else {
		bool found = false;
		bool locked = false;
		for (GList* node = items; node != NULL && !found; node = node->next) {
			SecretItem* item = static_cast<SecretItem*>(node->data);
			if (secret.item_get_locked(item)) {
				locked = true;
				continue;
			}
			SecretValue* value = secret.item_get_secret(item);
			if (value == NULL)
				continue;
			const gchar* text = secret.value_get_text(value);
			if (text != NULL) {
				call.password = text;
				found = true;
			}
			secret.value_unref(value);
		}
		if (found)
			call.status = B_OK;
		else if (locked || DefaultCollectionLocked(secret, service, call.cancellable))
			call.status = B_NOT_ALLOWED;
		else if (secret.cancellable_is_cancelled(call.cancellable))
			call.status = B_TIMED_OUT;
		else
			call.status = B_NAME_NOT_FOUND;
	}
	secret.list_free_full(items, secret.object_unref);
	secret.object_unref(service);
}


void
Store(Call& call)
{
	std::string label = "Chirpa password for " + call.account;
	GError* error = NULL;
	gboolean stored = call.secret.password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT,
	        label.c_str(), call.password.c_str(), call.cancellable, &error, "account",
	        call.account.c_str(), NULL);
	call.status = stored ? B_OK : StatusFor(call.secret, error);
}


void
Clear(Call& call)
{
	GError* error = NULL;
	call.secret.password_clear_sync(
	        &kSchema, call.cancellable, &error, "account", call.account.c_str(), NULL);
	// FALSE without an error means there was nothing to remove.
	call.status = error == NULL ? B_OK : StatusFor(call.secret, error);
}

} // namespace


status_t
BKeyring::StorePassword(const char* account, const char* password)
{
	if (password == NULL)
		return B_BAD_VALUE;
	const Secret* secret = SecretLibrary();
	if (secret == NULL)
		return B_ERROR;
	if (!secret->utf8_validate(password, -1, NULL))
		return B_BAD_VALUE;
	auto call = std::make_shared<Call>(*secret, account, password);
	return RunWithDeadline(call, Store);
}


status_t
BKeyring::LookupPassword(const char* account, BString* password)
{
	if (password == NULL)
		return B_BAD_VALUE;
	password->SetTo("");
	const Secret* secret = SecretLibrary();
	if (secret == NULL)
		return B_ERROR;
	auto call = std::make_shared<Call>(*secret, account, nullptr);
	status_t status = RunWithDeadline(call, Lookup);
	if (status == B_OK)
		password->SetTo(call->password.c_str());
	return status;
}


status_t
BKeyring::ClearPassword(const char* account)
{
	const Secret* secret = SecretLibrary();
	if (secret == NULL)
		return B_ERROR;
	auto call = std::make_shared<Call>(*secret, account, nullptr);
	return RunWithDeadline(call, Clear);
}

/*
 * Shows desktop notifications through D-Bus calls made from one background thread. A BNotification
 * only gathers values under a handle; Send copies them into a Request and queues it on the
 * worker's GLib context, where _Show and _Notify turn it into a Notify call. _Answered stores the
 * id that comes back, which later calls pass along to replace the same notification and _Activated
 * uses to find whose message to send. Only work run on that thread reads or changes the map of
 * notifications, so it has no lock.
 */
#include <atomic>
#include <map>
#include <thread>

#include <gio/gio.h>

#include <LazyLibrary.h>
#include <Notification.h>

namespace {

// Bounds each Notify call. Later requests for the same handle are held back while one is out, so
// this also limits how long they wait.
const int kCallTimeoutMs = 2000;
const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";


BString
Escaped(BString text)
{
	// The ampersand goes first, or it would escape the ones the next two steps put in: "a<b & c"
	// becomes "a&lt;b &amp; c", but with "<" replaced first the start would end up as
	// "a&amp;lt;b".
	text.ReplaceAll("&", "&amp;");
	text.ReplaceAll("<", "&lt;");
	text.ReplaceAll(">", "&gt;");
	return text;
}


// GIO and GLib, opened the first time a notification is shown: until then
// neither is loaded, which spares a session that shows none their pages and
// their start-up work.
struct Gio {
	decltype(&g_main_context_new) main_context_new;
	decltype(&g_main_loop_new) main_loop_new;
	decltype(&g_main_context_invoke) main_context_invoke;
	decltype(&g_main_loop_quit) main_loop_quit;
	decltype(&g_main_loop_unref) main_loop_unref;
	decltype(&g_main_context_unref) main_context_unref;
	decltype(&g_main_context_invoke_full) main_context_invoke_full;
	decltype(&g_main_context_push_thread_default) main_context_push_thread_default;
	decltype(&g_bus_get_sync) bus_get_sync;
	decltype(&g_dbus_connection_set_exit_on_close) dbus_connection_set_exit_on_close;
	decltype(&g_dbus_connection_signal_subscribe) dbus_connection_signal_subscribe;
	decltype(&g_main_loop_run) main_loop_run;
	decltype(&g_dbus_connection_signal_unsubscribe) dbus_connection_signal_unsubscribe;
	decltype(&g_object_unref) object_unref;
	decltype(&g_main_context_iteration) main_context_iteration;
	decltype(&g_main_context_pop_thread_default) main_context_pop_thread_default;
	decltype(&g_variant_builder_init) variant_builder_init;
	decltype(&g_variant_builder_add) variant_builder_add;
	decltype(&g_variant_new_string) variant_new_string;
	decltype(&g_variant_new) variant_new;
	decltype(&g_dbus_connection_call) dbus_connection_call;
	decltype(&g_dbus_connection_call_finish) dbus_connection_call_finish;
	decltype(&g_variant_unref) variant_unref;
	decltype(&g_variant_get) variant_get;
	decltype(&g_strcmp0) strcmp0;
};


// The libraries' functions, or NULL when they cannot be loaded: nothing is
// shown then.
const Gio*
GioLibrary()
{
	// The initializer runs once even when several threads arrive together, and its result is kept:
	// a failed load is not tried again.
	static const Gio* loaded = []() -> const Gio* {
		// Static like the table, so the pointers outlast the lambda. Both exist before the Service
		// that uses them is built, so at exit the library is destroyed after it and ~Service can
		// still call through the table.
		static BPrivate::LazyLibrary library("libgio-2.0.so.0");
		static Gio table;
		library.Resolve(table.main_context_new, "g_main_context_new");
		library.Resolve(table.main_loop_new, "g_main_loop_new");
		library.Resolve(table.main_context_invoke, "g_main_context_invoke");
		library.Resolve(table.main_loop_quit, "g_main_loop_quit");
		library.Resolve(table.main_loop_unref, "g_main_loop_unref");
		library.Resolve(table.main_context_unref, "g_main_context_unref");
		library.Resolve(table.main_context_invoke_full, "g_main_context_invoke_full");
		library.Resolve(
		        table.main_context_push_thread_default, "g_main_context_push_thread_default");
		library.Resolve(table.bus_get_sync, "g_bus_get_sync");
		library.Resolve(
		        table.dbus_connection_set_exit_on_close, "g_dbus_connection_set_exit_on_close");
		library.Resolve(
		        table.dbus_connection_signal_subscribe, "g_dbus_connection_signal_subscribe");
		library.Resolve(table.main_loop_run, "g_main_loop_run");
		library.Resolve(
		        table.dbus_connection_signal_unsubscribe, "g_dbus_connection_signal_unsubscribe");
		library.Resolve(table.object_unref, "g_object_unref");
		library.Resolve(table.main_context_iteration, "g_main_context_iteration");
		library.Resolve(table.main_context_pop_thread_default, "g_main_context_pop_thread_default");
		library.Resolve(table.variant_builder_init, "g_variant_builder_init");
		library.Resolve(table.variant_builder_add, "g_variant_builder_add");
		library.Resolve(table.variant_new_string, "g_variant_new_string");
		library.Resolve(table.variant_new, "g_variant_new");
		library.Resolve(table.dbus_connection_call, "g_dbus_connection_call");
		library.Resolve(table.dbus_connection_call_finish, "g_dbus_connection_call_finish");
		library.Resolve(table.variant_unref, "g_variant_unref");
		library.Resolve(table.variant_get, "g_variant_get");
		library.Resolve(table.strcmp0, "g_strcmp0");
		return library.Complete() ? &table : NULL;
	}();
	return loaded;
}


// What one BNotification asks the worker to show.
struct Request {
	int32 handle;
	BString title;
	BString content;
	BString icon;
	BMessenger target;
	BMessage message;
};


// The worker: a thread with a GLib main loop of its own, the bus connection
// and, per notification, the id the service gave it. Everything but the
// queueing runs on that thread.
class Service {
public:
	// The worker, started on first use; NULL without GIO.
	static Service* Start()
	{
		static Service* started = []() -> Service* {
			const Gio* gio = GioLibrary();
			if (gio == NULL)
				return NULL;
			static Service service(*gio);
			return &service;
		}();
		running = started;
		return started;
	}

	// The worker if it has been started, else NULL.
	static Service* Running() { return running; }

	void Show(const Request& request)
	{
		// The task gets its own copy, so the caller may change or destroy its BNotification at
		// once.
		Invoke(new Request(request), [](Service& service, Request* r) { service._Show(*r); });
	}

	void Forget(int32 handle)
	{
		// Only the handle is read. The request takes the same queue as Show at the same priority,
		// so it is handled after the requests queued before it.
		Request* request = new Request;
		request->handle = handle;
		Invoke(request, [](Service& service, Request* r) { service.shown.erase(r->handle); });
	}

private:
	// One notification as the worker knows it.
	struct Shown {
		guint32 id = 0; // the service's, 0 before its answer
		bool waiting = false; // a Notify is out; the next one waits for its id
		bool queued = false; // a later request waits behind it
		// The newest request, sent or not; while a call is out it may be ahead of what the desktop
		// shows.
		Request latest;
	};

	// What the answer to one Notify call needs. It holds the handle rather than a pointer to the
	// Shown entry, because Forget may erase that entry before the answer comes.
	struct Call {
		Service* service;
		int32 handle;
	};

	typedef void (*Work)(Service& service, Request* request);

	struct Task {
		Service* service;
		Request* request;
		Work work;
	};

	explicit Service(const Gio& library)
	    : gio(library)
	    , context(gio.main_context_new())
	    , loop(gio.main_loop_new(context, FALSE))
	{
		// Started in the body, not in the initializer list: connection, subscription and shown are
		// declared after thread, and the worker must not run before they are initialized.
		thread = std::thread([this] { _Run(); });
	}

	~Service()
	{
		// The quit is queued as a task instead of called here. g_main_loop_run marks the loop as
		// running when it starts, so a direct quit that came before it would be lost and the join
		// would hang.
		gio.main_context_invoke(
		        context,
		        [](gpointer data) -> gboolean {
			        Service* service = static_cast<Service*>(data);
			        service->gio.main_loop_quit(service->loop);
			        return G_SOURCE_REMOVE;
		        },
		        this);
		// The worker uses the loop and the context until _Run returns, so both are released only
		// after the join.
		thread.join();
		gio.main_loop_unref(loop);
		gio.main_context_unref(context);
	}

	void Invoke(Request* request, Work work)
	{
		Task* task = new Task { this, request, work };
		gio.main_context_invoke_full(
		        context, G_PRIORITY_DEFAULT,
		        [](gpointer data) -> gboolean {
			        Task* task = static_cast<Task*>(data);
			        task->work(*task->service, task->request);
			        return G_SOURCE_REMOVE;
		        },
		        task,
		        [](gpointer data) {
			        // GLib calls this when the source goes away, whether or not the work has run,
			        // so task and request are freed in both cases.
			        Task* task = static_cast<Task*>(data);
			        delete task->request;
			        delete task;
		        });
	}

	void _Run()
	{
		// GDBus delivers signals and call results to the context that is the thread's default at
		// the time of the subscription or call. This must come first, or the callbacks would go to
		// a context this loop does not run.
		gio.main_context_push_thread_default(context);
		// Without a bus the connection is missing and every request is
		// dropped.
		connection = gio.bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
		if (connection != NULL) {
			// GLib would otherwise end the whole program when the bus goes.
			gio.dbus_connection_set_exit_on_close(connection, FALSE);
			subscription = gio.dbus_connection_signal_subscribe(
			        connection, NULL, kInterface, "ActionInvoked", kPath, NULL,
			        G_DBUS_SIGNAL_FLAGS_NONE,
			        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
			                GVariant* parameters,
			                gpointer data) { static_cast<Service*>(data)->_Activated(parameters); },
			        this, NULL);
		}
		gio.main_loop_run(loop);
		if (connection != NULL) {
			gio.dbus_connection_signal_unsubscribe(connection, subscription);
			gio.object_unref(connection);
			// Cleared before the leftover tasks run below, so that a queued _Show returns early
			// instead of using the released connection.
			connection = NULL;
		}
		// Tasks still queued are freed with their sources.
		while (gio.main_context_iteration(context, FALSE)) { }
		gio.main_context_pop_thread_default(context);
	}

	void _Show(const Request& request)
	{
		if (connection == NULL)
			return;
		Shown& entry = shown[request.handle];
		entry.latest = request;
		// Only the newest waiting request survives. With three quick sends, the first goes out
		// with id 0, the second and third just overwrite latest, and when the answer brings id 7 a
		// single further call sends the third one with id 7.
		if (entry.waiting) {
			entry.queued = true;
			return;
		}
		_Notify(request.handle, entry);
	}

	void _Notify(int32 handle, Shown& entry)
	{
		const Request& request = entry.latest;
		GVariantBuilder actions;
		// The type string is cast directly because the G_VARIANT_TYPE macro can expand to a call
		// of a GLib function that the table does not hold.
		gio.variant_builder_init(&actions, reinterpret_cast<const GVariantType*>("as"));
		// Actions come in pairs of key and label; _Activated compares against this key.
		gio.variant_builder_add(&actions, "s", "default");
		gio.variant_builder_add(&actions, "s", "Open");
		GVariantBuilder hints;
		gio.variant_builder_init(&hints, reinterpret_cast<const GVariantType*>("a{sv}"));
		gio.variant_builder_add(&hints, "{sv}", "desktop-entry", gio.variant_new_string("chirpa"));
		// An id of 0 asks for a new notification, any other replaces that one. g_variant_new
		// copies the strings, so the temporaries may die with this statement, and it uses up both
		// builders.
		GVariant* parameters = gio.variant_new("(susssasa{sv}i)", "Chirpa", entry.id,
		        request.icon.String(), Escaped(request.title).String(),
		        Escaped(request.content).String(), &actions, &hints, -1);
		entry.waiting = true;
		entry.queued = false;
		// The call takes over the floating parameters, so nothing is released here. With
		// NO_AUTO_START the bus does not launch a missing service: the call fails and _Answered
		// gets a NULL reply.
		gio.dbus_connection_call(
		        connection, kService, kPath, kInterface, "Notify", parameters,
		        reinterpret_cast<const GVariantType*>("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
		        kCallTimeoutMs, NULL,
		        [](GObject* source, GAsyncResult* result, gpointer data) {
			        Call* call = static_cast<Call*>(data);
			        const Gio& gio = call->service->gio;
			        GVariant* reply = gio.dbus_connection_call_finish(
			                reinterpret_cast<GDBusConnection*>(source), result, NULL);
			        call->service->_Answered(call->handle, reply);
			        if (reply != NULL)
				        gio.variant_unref(reply);
			        delete call;
		        },
		        new Call { this, handle });
	}

	void _Answered(int32 handle, GVariant* reply)
	{
		// The BNotification may have been destroyed while the call was out; its answer is then
		// dropped.
		auto found = shown.find(handle);
		if (found == shown.end())
			return;
		Shown& entry = found->second;
		entry.waiting = false;
		// A failed call leaves the id as it was, and a queued request is still sent below.
		if (reply != NULL)
			gio.variant_get(reply, "(u)", &entry.id);
		if (entry.queued)
			_Notify(handle, entry);
	}

	void _Activated(GVariant* parameters)
	{
		guint32 id = 0;
		const gchar* action = NULL;
		// "&s" borrows the string from parameters, so action is not freed and is valid only during
		// this call.
		gio.variant_get(parameters, "(u&s)", &id, &action);
		if (action == NULL || gio.strcmp0(action, "default") != 0)
			return;
		for (auto& [handle, entry] : shown) {
			// The signal can also name notifications that are not in the map; their ids match
			// nothing. Entries still without an id are skipped.
			if (entry.id == id && entry.id != 0) {
				BMessage copy(entry.latest.message);
				entry.latest.target.SendMessage(&copy);
			}
		}
	}

	static inline std::atomic<Service*> running { nullptr };

	const Gio& gio;
	GMainContext* context;
	GMainLoop* loop;
	std::thread thread;

	// On the worker only.
	GDBusConnection* connection = NULL;
	guint subscription = 0;
	std::map<int32, Shown> shown;
};

// Handles are the kit's own: making a notification starts nothing.
std::atomic<int32> nextHandle { 1 };

} // namespace


BNotification::BNotification()
    : handle(nextHandle++)
    , icon("chirpa")
{
}


BNotification::~BNotification()
{
	// A worker that never started shows nothing of it.
	if (Service* service = Service::Running())
		service->Forget(handle);
}


void
BNotification::SetTitle(const BString& text)
{
	title = text;
}


void
BNotification::SetContent(const BString& text)
{
	content = text;
}


void
BNotification::SetIcon(const BString& name)
{
	icon = name;
}


// Takes effect with the next Send, since the worker answers clicks from the copy it was last
// given.
void
BNotification::SetOnClick(const BMessenger& messenger, const BMessage& clicked)
{
	target = messenger;
	message = clicked;
}


status_t
BNotification::Send()
{
	if (Service* service = Service::Start())
		service->Show(Request { handle, title, content, icon, target, message });
	return B_OK;
}

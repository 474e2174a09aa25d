#include <atomic>
#include <map>
#include <thread>

#include <gio/gio.h>

#include <Notification.h>

namespace {

const int kCallTimeoutMs = 2000;
const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";


BString
Escaped(BString text)
{
	text.ReplaceAll("&", "&amp;");
	text.ReplaceAll("<", "&lt;");
	text.ReplaceAll(">", "&gt;");
	return text;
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
	static Service& Get()
	{
		static Service service;
		return service;
	}

	int32 NewHandle() { return nextHandle++; }

	void Show(const Request& request)
	{
		Invoke(new Request(request), [](Service& service, Request* r) { service._Show(*r); });
	}

	void Forget(int32 handle)
	{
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
		Request latest;
	};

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

	Service()
	    : context(g_main_context_new())
	    , loop(g_main_loop_new(context, FALSE))
	{
		thread = std::thread([this] { _Run(); });
	}

	~Service()
	{
		g_main_context_invoke(
		        context,
		        [](gpointer data) -> gboolean {
			        g_main_loop_quit(static_cast<GMainLoop*>(data));
			        return G_SOURCE_REMOVE;
		        },
		        loop);
		thread.join();
		g_main_loop_unref(loop);
		g_main_context_unref(context);
	}

	void Invoke(Request* request, Work work)
	{
		Task* task = new Task { this, request, work };
		g_main_context_invoke_full(
		        context, G_PRIORITY_DEFAULT,
		        [](gpointer data) -> gboolean {
			        Task* task = static_cast<Task*>(data);
			        task->work(*task->service, task->request);
			        return G_SOURCE_REMOVE;
		        },
		        task,
		        [](gpointer data) {
			        Task* task = static_cast<Task*>(data);
			        delete task->request;
			        delete task;
		        });
	}

	void _Run()
	{
		g_main_context_push_thread_default(context);
		// Without a bus the connection is missing and every request is
		// dropped.
		connection = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
		if (connection != NULL) {
			// GLib would otherwise end the whole program when the bus goes.
			g_dbus_connection_set_exit_on_close(connection, FALSE);
			subscription = g_dbus_connection_signal_subscribe(
			        connection, NULL, kInterface, "ActionInvoked", kPath, NULL,
			        G_DBUS_SIGNAL_FLAGS_NONE,
			        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
			                GVariant* parameters,
			                gpointer data) { static_cast<Service*>(data)->_Activated(parameters); },
			        this, NULL);
		}
		g_main_loop_run(loop);
		if (connection != NULL) {
			g_dbus_connection_signal_unsubscribe(connection, subscription);
			g_object_unref(connection);
			connection = NULL;
		}
		// Tasks still queued are freed with their sources.
		while (g_main_context_iteration(context, FALSE)) { }
		g_main_context_pop_thread_default(context);
	}

	void _Show(const Request& request)
	{
		if (connection == NULL)
			return;
		Shown& entry = shown[request.handle];
		entry.latest = request;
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
		g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
		g_variant_builder_add(&actions, "s", "default");
		g_variant_builder_add(&actions, "s", "Open");
		GVariantBuilder hints;
		g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
		g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("chirpa"));
		GVariant* parameters = g_variant_new("(susssasa{sv}i)", "Chirpa", entry.id,
		        request.icon.String(), Escaped(request.title).String(),
		        Escaped(request.content).String(), &actions, &hints, -1);
		entry.waiting = true;
		entry.queued = false;
		g_dbus_connection_call(
		        connection, kService, kPath, kInterface, "Notify", parameters,
		        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, NULL,
		        [](GObject* source, GAsyncResult* result, gpointer data) {
			        Call* call = static_cast<Call*>(data);
			        GVariant* reply = g_dbus_connection_call_finish(
			                G_DBUS_CONNECTION(source), result, NULL);
			        call->service->_Answered(call->handle, reply);
			        if (reply != NULL)
				        g_variant_unref(reply);
			        delete call;
		        },
		        new Call { this, handle });
	}

	void _Answered(int32 handle, GVariant* reply)
	{
		auto found = shown.find(handle);
		if (found == shown.end())
			return;
		Shown& entry = found->second;
		entry.waiting = false;
		if (reply != NULL)
			g_variant_get(reply, "(u)", &entry.id);
		if (entry.queued)
			_Notify(handle, entry);
	}

	void _Activated(GVariant* parameters)
	{
		guint32 id = 0;
		const gchar* action = NULL;
		g_variant_get(parameters, "(u&s)", &id, &action);
		if (action == NULL || g_strcmp0(action, "default") != 0)
			return;
		for (auto& [handle, entry] : shown) {
			if (entry.id == id && entry.id != 0) {
				BMessage copy(entry.latest.message);
				entry.latest.target.SendMessage(&copy);
			}
		}
	}

	GMainContext* context;
	GMainLoop* loop;
	std::thread thread;
	std::atomic<int32> nextHandle { 1 };

	// On the worker only.
	GDBusConnection* connection = NULL;
	guint subscription = 0;
	std::map<int32, Shown> shown;
};

} // namespace


BNotification::BNotification()
    : handle(Service::Get().NewHandle())
    , icon("chirpa")
{
}


BNotification::~BNotification()
{
	Service::Get().Forget(handle);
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


void
BNotification::SetOnClick(const BMessenger& messenger, const BMessage& clicked)
{
	target = messenger;
	message = clicked;
}


status_t
BNotification::Send()
{
	Service::Get().Show(Request { handle, title, content, icon, target, message });
	return B_OK;
}

/*
 * Plays the desktop's notification service: a forked dbus-daemon carries the bus, and a thread
 * with its own main context answers the method calls. _Method() runs on that thread and appends
 * each Notify to calls; callsLock guards calls and owned, and arrived wakes the constructor and
 * WaitFor(). The constructor returns early when a setup step fails, leaving loop or connection
 * NULL, which the destructor checks before it ends the thread, the connection and the daemon in
 * that order. ForEveryTest() ties one such server to the test program's run.
 */
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "NotificationServer.h"

namespace {

// GDBus checks incoming calls against this text, so the arguments of Notify must stay in step with
// the format string in _Method().
const char* const kIntrospection
        = "<node><interface name='org.freedesktop.Notifications'>"
          "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
          "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
          "<arg type='s' direction='in'/><arg type='as' direction='in'/>"
          "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
          "<arg type='u' direction='out'/></method>"
          "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
          "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
          "<method name='GetServerInformation'><arg type='s' direction='out'/>"
          "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
          "<arg type='s' direction='out'/></method>"
          "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
          "</interface></node>";


// Fills and clears the pointer held by ForEveryTest() through its address, so references given out
// earlier see the server appear and go.
class NotificationEnvironment : public testing::Environment {
public:
	explicit NotificationEnvironment(NotificationServer** server)
	    : server(server)
	{
	}
	void SetUp() override { *server = new NotificationServer(); }
	void TearDown() override
	{
		delete *server;
		*server = NULL;
	}

private:
	NotificationServer** server;
};

} // namespace


NotificationServer* const&
NotificationServer::ForEveryTest()
{
	static NotificationServer* server = NULL;
	// A static initializer runs once, so repeated calls register one environment. GoogleTest takes
	// ownership of it, and the pointer stays NULL until SetUp() runs.
	static bool registered
	        = testing::AddGlobalTestEnvironment(new NotificationEnvironment(&server)) != NULL;
	(void)registered;
	return server;
}


NotificationServer::NotificationServer()
{
	int output[2];
	if (pipe(output) != 0)
		return;
	daemon = fork();
	if (daemon == 0) {
		dup2(output[1], 1);
		close(output[0]);
		// --nofork keeps the daemon under the forked pid, which the destructor later signals and
		// waits for.
		execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
		        (char*)NULL);
		_exit(127);
	}
	// With this end closed, the read below meets the end of the pipe if the daemon exits without
	// printing an address, instead of blocking.
	close(output[1]);
	std::string address;
	char c;
	while (read(output[0], &c, 1) == 1 && c != '\n')
		address += c;
	close(output[0]);
	if (address.empty())
		return;
	setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

	connection = g_dbus_connection_new_for_address_sync(address.c_str(),
	        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
	                | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
	        NULL, NULL, NULL);
	if (connection == NULL)
		return;
	context = g_main_context_new();
	loop = g_main_loop_new(context, FALSE);
	thread = std::thread([this] {
		// Objects registered while this context is the thread's default have their calls
		// dispatched by it, so _Method() runs on this thread.
		g_main_context_push_thread_default(context);
		GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, NULL);
		static const GDBusInterfaceVTable vtable = { &NotificationServer::_Method, NULL, NULL, {} };
		g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
		        node->interfaces[0], &vtable, this, NULL, NULL);
		// The name is requested after the object is registered, so a client that finds the name
		// also finds the object behind it.
		GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus",
		        "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
		        g_variant_new("(su)", "org.freedesktop.Notifications", 0u), G_VARIANT_TYPE("(u)"),
		        G_DBUS_CALL_FLAGS_NONE, 5000, NULL, NULL);
		{
			std::lock_guard<std::mutex> hold(callsLock);
			owned = reply != NULL;
		}
		arrived.notify_all();
		if (reply != NULL)
			g_variant_unref(reply);
		g_main_loop_run(loop);
		g_dbus_node_info_unref(node);
		g_main_context_pop_thread_default(context);
	});
	std::unique_lock<std::mutex> hold(callsLock);
	arrived.wait_for(hold, std::chrono::seconds(10), [this] { return owned; });
}


NotificationServer::~NotificationServer()
{
	if (loop != NULL) {
		// Queued for the loop's thread rather than called here: a quit made before
		// g_main_loop_run() starts would be lost and join() would hang.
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
	if (connection != NULL)
		g_object_unref(connection);
	if (daemon > 0) {
		kill(daemon, SIGTERM);
		waitpid(daemon, NULL, 0);
	}
}


bool
NotificationServer::Ready() const
{
	std::lock_guard<std::mutex> hold(callsLock);
	return owned;
}


std::vector<NotificationServer::Call>
NotificationServer::Calls() const
{
	std::lock_guard<std::mutex> hold(callsLock);
	return calls;
}


bool
NotificationServer::WaitFor(size_t count, std::chrono::milliseconds limit) const
{
	std::unique_lock<std::mutex> hold(callsLock);
	return arrived.wait_for(hold, limit, [&] { return calls.size() >= count; });
}


void
NotificationServer::Activate(unsigned int id)
{
	g_dbus_connection_emit_signal(connection, NULL, "/org/freedesktop/Notifications",
	        "org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", id, "default"),
	        NULL);
	// Flushing sends the signal out before Activate() returns.
	g_dbus_connection_flush_sync(connection, NULL, NULL);
}


void
NotificationServer::_Method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
        const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
	NotificationServer* server = static_cast<NotificationServer*>(data);
	std::string name(method);
	if (name == "GetCapabilities") {
		const gchar* capabilities[] = { "actions", "body", NULL };
		g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
		return;
	}
	if (name == "GetServerInformation") {
		g_dbus_method_invocation_return_value(
		        invocation, g_variant_new("(ssss)", "test", "chirpa", "1", "1.2"));
		return;
	}
	if (name != "Notify") {
		g_dbus_method_invocation_return_value(invocation, NULL);
		return;
	}
	Call call;
	const gchar* appName;
	const gchar* icon;
	const gchar* summary;
	const gchar* body;
	GVariantIter* actions;
	GVariant* hints;
	gint32 timeout;
	// The & strings borrow from parameters and are copied into call; the iterator and hints are
	// owned here and released below.
	g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &appName, &call.replacesId, &icon, &summary,
	        &body, &actions, &hints, &timeout);
	call.appName = appName;
	call.icon = icon;
	call.summary = summary;
	call.body = body;
	const gchar* action;
	while (g_variant_iter_next(actions, "&s", &action))
		call.actions.push_back(action);
	g_variant_iter_free(actions);
	g_variant_unref(hints);
	{
		std::lock_guard<std::mutex> hold(server->callsLock);
		// A replacement keeps its id; a new notification gets the number of recorded calls plus
		// one, so after 2 calls the next id is 3.
		call.id = call.replacesId != 0 ? call.replacesId
		                               : static_cast<unsigned int>(server->calls.size() + 1);
		server->calls.push_back(call);
	}
	server->arrived.notify_all();
	// Answered after recording, so a client holding the id finds its call already in Calls().
	g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", call.id));
}

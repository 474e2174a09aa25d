#ifndef CHIRPA_SUPPORT_NOTIFICATIONSERVER_H
#define CHIRPA_SUPPORT_NOTIFICATIONSERVER_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

// A desktop notification service for tests, on a D-Bus session bus of its
// own: it starts a private dbus-daemon, points DBUS_SESSION_BUS_ADDRESS at
// it (so make it before anything in the process talks to the session bus),
// owns org.freedesktop.Notifications there and records every Notify call.
class NotificationServer {
public:
	struct Call {
		std::string appName;
		unsigned int replacesId;
		std::string icon;
		std::string summary;
		std::string body;
		std::vector<std::string> actions;
		unsigned int id; // the id answered
	};

	NotificationServer();
	~NotificationServer();

	// One server for every test of the program: made before the first test
	// runs (so before any window makes the kit connect), removed after the
	// last. Call at namespace scope: the server is there once tests run.
	//     NotificationServer* const& server = NotificationServer::ForEveryTest();
	static NotificationServer* const& ForEveryTest();

	// True once the name is owned.
	bool Ready() const;
	std::vector<Call> Calls() const;
	// Waits until at least count calls came; false when limit passes first.
	bool WaitFor(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
	// The user activates notification id (its "default" action).
	void Activate(unsigned int id);

	NotificationServer(const NotificationServer&) = delete;
	NotificationServer& operator=(const NotificationServer&) = delete;

private:
	static void _Method(GDBusConnection* connection, const gchar* sender, const gchar* path,
	        const gchar* interface, const gchar* method, GVariant* parameters,
	        GDBusMethodInvocation* invocation, gpointer data);

	pid_t daemon = -1;
	GMainContext* context = NULL;
	GMainLoop* loop = NULL;
	GDBusConnection* connection = NULL;
	std::thread thread;

	mutable std::mutex callsLock;
	mutable std::condition_variable arrived;
	std::vector<Call> calls; // guarded by callsLock
	bool owned = false; // guarded by callsLock
};

#endif // CHIRPA_SUPPORT_NOTIFICATIONSERVER_H

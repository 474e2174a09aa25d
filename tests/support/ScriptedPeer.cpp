/*
 * Plays the server side of a TCP conversation on the loopback interface, one client at a time.
 * Accept() takes a client from the listener; the read methods then move bytes from the socket into
 * pending and hand them out by line or by count, so both kinds can be mixed without losing bytes
 * received early. Waits work against a deadline on the steady clock, however many pieces the data
 * comes in. Close() drops the client and pending but keeps the listener for another Accept().
 */
#include "ScriptedPeer.h"

#include <cerrno>
#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int64_t
NowMs()
{
	using namespace std::chrono;
	return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}


// Waits for events on fd until deadlineMs; true when they came.
bool
PollUntil(int fd, short events, int64_t deadlineMs)
{
	for (;;) {
		// Worked out anew each pass, so a poll() cut short by a signal resumes with the time left;
		// with none left it still checks once.
		int64_t left = deadlineMs - NowMs();
		if (left < 0)
			left = 0;
		pollfd entry { fd, events, 0 };
		int ready = poll(&entry, 1, static_cast<int>(left));
		if (ready > 0)
			return true;
		if (ready == 0)
			return false;
		if (errno != EINTR)
			return false;
	}
}

} // namespace


ScriptedPeer::ScriptedPeer()
    : listener(-1)
    , connection(-1)
    , port(0)
{
	listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (listener < 0)
		return;
	int one = 1;
	setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
	sockaddr_in address {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// Port 0 lets the system pick a free port, which getsockname() then reads back.
	address.sin_port = 0;
	socklen_t length = sizeof(address);
	if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
	        || listen(listener, 8) != 0
	        || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
		close(listener);
		listener = -1;
		return;
	}
	port = ntohs(address.sin_port);
}


ScriptedPeer::~ScriptedPeer()
{
	Close();
	if (listener >= 0)
		close(listener);
}


uint16_t
ScriptedPeer::Port() const
{
	return port;
}


std::string
ScriptedPeer::Address() const
{
	return "127.0.0.1:" + std::to_string(port);
}


bool
ScriptedPeer::Accept(int timeoutMs)
{
	Close();
	if (listener < 0 || !PollUntil(listener, POLLIN, NowMs() + timeoutMs))
		return false;
	connection = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
	return connection >= 0;
}


bool
ScriptedPeer::IsConnected() const
{
	return connection >= 0;
}


bool
ScriptedPeer::WaitReadable(int64_t deadlineMs)
{
	return connection >= 0 && PollUntil(connection, POLLIN, deadlineMs);
}


std::string
ScriptedPeer::ReadLine(int timeoutMs)
{
	int64_t deadline = NowMs() + timeoutMs;
	for (;;) {
		size_t end = pending.find('\n');
		if (end != std::string::npos) {
			std::string line = pending.substr(0, end + 1);
			pending.erase(0, end + 1);
			return line;
		}
		char chunk[4096];
		ssize_t got = WaitReadable(deadline) ? recv(connection, chunk, sizeof(chunk), 0) : 0;
		// On timeout, error or end of stream the unfinished line is handed over and pending
		// emptied; the missing newline marks it as partial.
		if (got <= 0) {
			std::string partial;
			partial.swap(pending);
			return partial;
		}
		pending.append(chunk, static_cast<size_t>(got));
	}
}


std::string
ScriptedPeer::ReadBytes(size_t count, int timeoutMs)
{
	int64_t deadline = NowMs() + timeoutMs;
	while (pending.size() < count) {
		char chunk[4096];
		ssize_t got = WaitReadable(deadline) ? recv(connection, chunk, sizeof(chunk), 0) : 0;
		if (got <= 0)
			break;
		pending.append(chunk, static_cast<size_t>(got));
	}
	// substr() stops at what is there: asked for 10 bytes with 6 pending, it returns 6.
	std::string bytes = pending.substr(0, count);
	pending.erase(0, bytes.size());
	return bytes;
}


int
ScriptedPeer::CountWholeMessages(int timeoutMs)
{
	int whole = 0;
	for (;;) {
		std::string command = ReadLine(timeoutMs);
		// An empty line fails the first test, so back() is not reached on an empty string.
		if (command.rfind("MSG ", 0) != 0 || command.back() != '\n')
			return whole;
		// The payload length is the last field: "MSG a b 12\r\n" gives 12, as stoul() stops at the
		// carriage return.
		size_t length = std::stoul(command.substr(command.rfind(' ') + 1));
		if (ReadBytes(length, timeoutMs).size() != length)
			return whole;
		whole++;
	}
}


::testing::AssertionResult
ScriptedPeer::Expect(const std::string& expected, int timeoutMs)
{
	std::string got = ReadBytes(expected.size(), timeoutMs);
	if (got == expected)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "expected " << ::testing::PrintToString(expected)
	                                     << ", read " << ::testing::PrintToString(got);
}


bool
ScriptedPeer::Send(const std::string& bytes)
{
	size_t sent = 0;
	while (connection >= 0 && sent < bytes.size()) {
		// MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE;
		// after a short write the loop continues from sent.
		ssize_t written = send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
		if (written < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		sent += static_cast<size_t>(written);
	}
	return connection >= 0;
}


bool
ScriptedPeer::WaitForClientClose(int timeoutMs)
{
	int64_t deadline = NowMs() + timeoutMs;
	pending.clear();
	for (;;) {
		if (!WaitReadable(deadline))
			return false;
		char chunk[4096];
		ssize_t got = recv(connection, chunk, sizeof(chunk), 0);
		if (got == 0)
			return true;
		// A reset also counts as the client closing.
		if (got < 0 && errno != EINTR)
			return errno == ECONNRESET;
	}
}


void
ScriptedPeer::Close()
{
	if (connection >= 0)
		close(connection);
	connection = -1;
	pending.clear();
}

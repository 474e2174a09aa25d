/*
 * Implements a TCP endpoint over POSIX sockets, with timeouts and a Close that may come from
 * another thread. The descriptor sits in a shared SocketHandle inside Data: Send, Receive and
 * Accept copy that reference under data->lock, release the lock and then wait, while Close takes
 * the handle out and shuts the socket down. Connect and Accept compare their handle with
 * data->socket to notice this. A client calls Connect, a server Bind, Listen and Accept, and the
 * connected endpoints then exchange bytes with Send and Receive. System errors are translated from
 * errno into status codes.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <NetEndpoint.h>
#include <OS.h>

#include "StreamAddresses.h"

namespace {

// Owns one socket descriptor. Blocking calls hold a reference while they run,
// so a Close on another thread never lets the number be reused under them: the
// descriptor is closed when its last user lets go.
class SocketHandle {
public:
	explicit SocketHandle(int fd)
	    : fd(fd)
	{
	}
	~SocketHandle() { ::close(fd); }
	int Get() const { return fd; }

	SocketHandle(const SocketHandle&) = delete;
	SocketHandle& operator=(const SocketHandle&) = delete;

private:
	int fd;
};


// EAGAIN counts as a timeout because a blocking socket reports it when SO_RCVTIMEO or SO_SNDTIMEO
// runs out. Codes without a case of their own become B_ERROR.
status_t
StatusFromErrno(int error)
{
	switch (error) {
	case ECONNREFUSED:
		return B_CONNECTION_REFUSED;
	case ETIMEDOUT:
	case EAGAIN:
#if EWOULDBLOCK != EAGAIN
	case EWOULDBLOCK:
#endif
		return B_TIMED_OUT;
	case ENOTCONN:
	case EPIPE:
	case ECONNRESET:
		return B_NOT_CONNECTED;
	case ENOMEM:
	case ENOBUFS:
		return B_NO_MEMORY;
	case EINTR:
		return B_INTERRUPTED;
	default:
		return B_ERROR;
	}
}


// Splits microseconds into the two timeval fields: 2500000 becomes 2 s and 500000 us. A zero value
// removes the limit, which is how SetTimeout(0) takes effect on an open socket.
void
ApplyTimeout(int fd, bigtime_t timeout)
{
	timeval value {};
	value.tv_sec = timeout / 1000000;
	value.tv_usec = timeout % 1000000;
	setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof(value));
	setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof(value));
}


// Connects fd to address without blocking past timeout (0: the system's own
// limit), then puts the socket back into blocking mode.
status_t
ConnectSocket(int fd, const addrinfo* address, bigtime_t timeout)
{
	// The saved flags are put back only after success; on a failure the socket may stay
	// non-blocking, and Connect discards it.
	int flags = fcntl(fd, F_GETFL, 0);
	if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
		return StatusFromErrno(errno);

	status_t status = B_OK;
	if (::connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
		if (errno != EINPROGRESS)
			return StatusFromErrno(errno);
		// Rounded up so that a short limit does not become a poll that returns at once: 1500 us
		// gives 2 ms. -1 sets no limit of our own.
		int waitMs = timeout > 0 ? static_cast<int>((timeout + 999) / 1000) : -1;
		pollfd entry { fd, POLLOUT, 0 };
		int ready;
		bigtime_t deadline = system_time() + timeout;
		while ((ready = poll(&entry, 1, waitMs)) < 0 && errno == EINTR) {
			// After a signal only the rest of the time is waited, so repeated interruptions cannot
			// stretch the limit.
			if (timeout > 0)
				waitMs = static_cast<int>(
				        std::max<bigtime_t>(0, (deadline - system_time()) / 1000));
		}
		if (ready < 0)
			return StatusFromErrno(errno);
		if (ready == 0)
			return B_TIMED_OUT;
		// Writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
		int error = 0;
		socklen_t length = sizeof(error);
		if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
			error = errno;
		if (error != 0)
			status = StatusFromErrno(error);
	}
	if (status == B_OK && fcntl(fd, F_SETFL, flags) < 0)
		status = StatusFromErrno(errno);
	return status;
}


// The numeric host and port of a socket address.
BNetAddress
NumericAddress(const sockaddr* address, socklen_t length)
{
	char host[NI_MAXHOST];
	char port[NI_MAXSERV];
	if (getnameinfo(address, length, host, sizeof(host), port, sizeof(port),
	            NI_NUMERICHOST | NI_NUMERICSERV)
	        != 0) {
		return BNetAddress();
	}
	// An IPv4 peer of a dual-stack socket reads as ::ffff:a.b.c.d.
	const char* shown = host;
	// The prefix is dropped only when no colon follows, so a mapped address printed in hexadecimal
	// groups stays whole.
	if (strncmp(shown, "::ffff:", 7) == 0 && strchr(shown + 7, ':') == NULL)
		shown += 7;
	return BNetAddress(shown, static_cast<uint16>(atoi(port)));
}

// The numeric address of a socket's own end, or of its peer's.
BNetAddress
EndAddress(const std::shared_ptr<SocketHandle>& handle, bool peer)
{
	if (!handle)
		return BNetAddress();
	sockaddr_storage address {};
	socklen_t length = sizeof(address);
	sockaddr* raw = reinterpret_cast<sockaddr*>(&address);
	int result = peer ? getpeername(handle->Get(), raw, &length)
	                  : getsockname(handle->Get(), raw, &length);
	if (result != 0)
		return BNetAddress();
	return NumericAddress(raw, length);
}

} // namespace


// The state behind the endpoint. init is set only in the constructor, so InitCheck reads it
// without the lock.
struct BNetEndpoint::Data {
	int type = B_TCP_STREAM;
	status_t init = B_OK;

	mutable std::mutex lock; // guards the members below; never held across a blocking call
	std::shared_ptr<SocketHandle> socket;
	// True only once Connect or Accept has finished, so Send and Receive refuse a socket still
	// being connected.
	bool connected = false;
	bool listening = false;
	bigtime_t timeout = 0;
	bigtime_t sendTimeout = 0;
	bigtime_t connectTimeout = 0;

	// The caller's copy keeps the descriptor open after the lock is released, even if Close
	// empties socket meanwhile.
	std::shared_ptr<SocketHandle> Current()
	{
		std::lock_guard<std::mutex> guard(lock);
		return connected ? socket : nullptr;
	}
	// Unlike Current, also gives a socket that is bound or listening, which Listen and LocalAddr
	// need.
	std::shared_ptr<SocketHandle> Any() const
	{
		std::lock_guard<std::mutex> guard(lock);
		return socket;
	}
};


BNetEndpoint::BNetEndpoint(int type)
    : data(std::make_unique<Data>())
{
	data->type = type;
	if (type != B_TCP_STREAM) {
		data->init = B_BAD_VALUE;
		return;
	}
	// A probe tells the caller at once when the system has no sockets to give.
	int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
	if (probe < 0)
		data->init = StatusFromErrno(errno);
	else
		::close(probe);
}


BNetEndpoint::~BNetEndpoint()
{
	Close();
}


status_t
BNetEndpoint::InitCheck() const
{
	return data->init;
}


status_t
BNetEndpoint::Connect(const BNetAddress& address)
{
	if (data->init != B_OK)
		return data->init;
	if (address.InitCheck() != B_OK)
		return B_BAD_VALUE;
	Close();

	bigtime_t timeout;
	bigtime_t connectTimeout;
	{
		std::lock_guard<std::mutex> guard(data->lock);
		timeout = data->timeout;
		connectTimeout = timeout > 0 ? timeout : data->connectTimeout;
	}

	status_t status;
	BPrivate::StreamAddresses results
	        = BPrivate::ResolveStream(address.Host(), address.Port(), &status);
	if (!results)
		return status;

	status = B_HOST_NOT_FOUND;
	// Tries the addresses in resolver order until one connects. Each try gets the full connect
	// limit, and if all fail the status of the last one is returned.
	for (const addrinfo* entry = results.get(); entry != NULL; entry = entry->ai_next) {
		int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
		if (fd < 0) {
			status = StatusFromErrno(errno);
			continue;
		}
		auto handle = std::make_shared<SocketHandle>(fd);
		int one = 1;
		setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
		if (timeout > 0)
			ApplyTimeout(fd, timeout);
		{
			// Published before connecting, so a Close meanwhile aborts the attempt.
			std::lock_guard<std::mutex> guard(data->lock);
			data->socket = handle;
			data->connected = false;
		}
		{
			BBlockingWait wait;
			status = ConnectSocket(fd, entry, connectTimeout);
		}
		std::lock_guard<std::mutex> guard(data->lock);
		// A Close or another Connect took the handle out during the wait. Checked before the
		// status, so a connection that has just succeeded is not revived after a Close; dropping
		// our reference lets the descriptor close.
		if (data->socket != handle)
			return B_CANCELED;
		if (status == B_OK) {
			data->connected = true;
			return B_OK;
		}
		data->socket.reset();
	}
	return status;
}


status_t
BNetEndpoint::Connect(const char* host, uint16 port)
{
	return Connect(BNetAddress(host, port));
}


void
BNetEndpoint::Close()
{
	// Declared outside the locked block, so a last reference is dropped, and the descriptor
	// closed, after the lock is free.
	std::shared_ptr<SocketHandle> old;
	{
		std::lock_guard<std::mutex> guard(data->lock);
		old.swap(data->socket);
		data->connected = false;
		data->listening = false;
		// The shutdown wakes a Receive (or Connect) blocked on another thread;
		// the descriptor itself closes when that call lets go of it.
		if (old)
			::shutdown(old->Get(), SHUT_RDWR);
	}
}


int32
BNetEndpoint::Send(const void* buffer, size_t size, int flags)
{
	bigtime_t timeout;
	{
		std::lock_guard<std::mutex> guard(data->lock);
		// With a positive timeout the socket options set by ApplyTimeout already bound each send
		// call, so the overall send limit is left out.
		timeout = data->timeout > 0 ? 0 : data->sendTimeout;
	}
	if (timeout > 0 && flags == 0)
		return SendWithin(buffer, size, timeout);
	std::shared_ptr<SocketHandle> handle = data->Current();
	if (!handle)
		return B_NOT_CONNECTED;
	const char* bytes = static_cast<const char*>(buffer);
	size_t sent = 0;
	BBlockingWait wait;
	while (sent < size) {
		// MSG_NOSIGNAL turns a write to a closed connection into EPIPE, reported as
		// B_NOT_CONNECTED, instead of a SIGPIPE that would by default end the process.
		ssize_t written = ::send(handle->Get(), bytes + sent, size - sent, flags | MSG_NOSIGNAL);
		if (written < 0) {
			if (errno == EINTR)
				continue;
			return sent > 0 ? static_cast<int32>(sent) : StatusFromErrno(errno);
		}
		sent += static_cast<size_t>(written);
	}
	return static_cast<int32>(sent);
}


// Waits for room with poll and writes what fits without blocking, so the
// whole write ends by the deadline however slowly the peer reads.
int32
BNetEndpoint::SendWithin(const void* buffer, size_t size, bigtime_t timeout)
{
	// Send comes here only with a positive timeout, so the two cannot call each other endlessly.
	if (timeout <= 0)
		return Send(buffer, size, 0);
	std::shared_ptr<SocketHandle> handle = data->Current();
	if (!handle)
		return B_NOT_CONNECTED;
	const char* bytes = static_cast<const char*>(buffer);
	size_t sent = 0;
	// One deadline for the whole buffer: progress does not renew it.
	bigtime_t deadline = system_time() + timeout;
	BBlockingWait wait;
	while (sent < size) {
		// MSG_DONTWAIT makes this one call non-blocking while the socket itself stays in blocking
		// mode for Receive.
		ssize_t written
		        = ::send(handle->Get(), bytes + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
		if (written >= 0) {
			sent += static_cast<size_t>(written);
			continue;
		}
		if (errno == EINTR)
			continue;
		if (errno != EAGAIN && errno != EWOULDBLOCK)
			return sent > 0 ? static_cast<int32>(sent) : StatusFromErrno(errno);
		bigtime_t left = deadline - system_time();
		if (left <= 0)
			return sent > 0 ? static_cast<int32>(sent) : B_TIMED_OUT;
		pollfd entry { handle->Get(), POLLOUT, 0 };
		// A poll that times out or is interrupted is no error here: the loop tries one more send
		// and then checks the deadline.
		int ready = poll(&entry, 1, static_cast<int>((left + 999) / 1000));
		if (ready < 0 && errno != EINTR)
			return sent > 0 ? static_cast<int32>(sent) : StatusFromErrno(errno);
	}
	return static_cast<int32>(sent);
}


int32
BNetEndpoint::Receive(void* buffer, size_t size, int flags)
{
	std::shared_ptr<SocketHandle> handle = data->Current();
	if (!handle)
		return B_NOT_CONNECTED;
	if (size > INT32_MAX)
		size = INT32_MAX;
	BBlockingWait wait;
	ssize_t got;
	while ((got = ::recv(handle->Get(), buffer, size, flags)) < 0 && errno == EINTR) { }
	if (got < 0)
		return StatusFromErrno(errno);
	return static_cast<int32>(got);
}


status_t
BNetEndpoint::Bind(const BNetAddress& address)
{
	if (data->init != B_OK)
		return data->init;
	Close();
	addrinfo hints {};
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	// Numeric only, so no name is looked up. AI_PASSIVE together with a NULL host gives the
	// wildcard address.
	hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
	char port[8];
	snprintf(port, sizeof(port), "%u", static_cast<unsigned>(address.Port()));
	const char* host = address.Host();
	addrinfo* results = NULL;
	if (getaddrinfo(host[0] != '\0' ? host : NULL, port, &hints, &results) != 0 || results == NULL)
		return B_BAD_VALUE;
	BPrivate::StreamAddresses owned(results, freeaddrinfo);

	int fd = ::socket(results->ai_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
	if (fd < 0)
		return StatusFromErrno(errno);
	auto handle = std::make_shared<SocketHandle>(fd);
	int one = 1;
	setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
	// The result is computed from errno before handle goes out of scope and closes the descriptor.
	if (::bind(fd, results->ai_addr, results->ai_addrlen) != 0)
		return errno == EADDRINUSE ? B_NAME_IN_USE : StatusFromErrno(errno);
	// Published only after bind has succeeded, so a failed Bind leaves the endpoint closed.
	std::lock_guard<std::mutex> guard(data->lock);
	data->socket = handle;
	return B_OK;
}


status_t
BNetEndpoint::Listen(int backlog)
{
	std::shared_ptr<SocketHandle> handle = data->Any();
	if (!handle)
		return B_NO_INIT;
	if (::listen(handle->Get(), backlog) != 0)
		return StatusFromErrno(errno);
	std::lock_guard<std::mutex> guard(data->lock);
	data->listening = true;
	return B_OK;
}


BNetEndpoint*
BNetEndpoint::Accept(int32 timeout)
{
	std::shared_ptr<SocketHandle> handle;
	{
		std::lock_guard<std::mutex> guard(data->lock);
		if (!data->listening)
			return NULL;
		handle = data->socket;
	}
	// timeout is in milliseconds here, unlike the microseconds of the other limits. The deadline
	// is used only when timeout is not negative.
	bigtime_t deadline = system_time() + static_cast<bigtime_t>(timeout) * 1000;
	int fd = -1;
	{
		BBlockingWait wait;
		for (;;) {
			int waitMs = -1;
			if (timeout >= 0)
				waitMs = static_cast<int>(
				        std::max<bigtime_t>(0, (deadline - system_time() + 999) / 1000));
			pollfd entry { handle->Get(), POLLIN, 0 };
			int ready = poll(&entry, 1, waitMs);
			if (ready < 0 && errno == EINTR)
				continue;
			if (ready <= 0)
				break;
			{
				// A Close meanwhile (it shuts the socket down, which wakes the poll).
				std::lock_guard<std::mutex> guard(data->lock);
				if (data->socket != handle)
					break;
			}
			// A connection that vanished before it was accepted, or a signal, sends the loop back
			// to poll for the remaining time; other errors end it.
			fd = ::accept4(handle->Get(), NULL, NULL, SOCK_CLOEXEC | SOCK_NONBLOCK);
			if (fd >= 0
			        || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR
			                && errno != ECONNABORTED))
				break;
		}
	}
	if (fd < 0)
		return NULL;
	int flags = fcntl(fd, F_GETFL, 0);
	// The new socket came non-blocking from accept4; Send and Receive expect one that blocks.
	fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
	int one = 1;
	setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

	BNetEndpoint* accepted = new BNetEndpoint(B_TCP_STREAM);
	bigtime_t ioTimeout;
	{
		// Only the socket timeout carries over from the listener; the send and connect limits
		// start at 0.
		std::lock_guard<std::mutex> guard(data->lock);
		ioTimeout = data->timeout;
	}
	std::lock_guard<std::mutex> guard(accepted->data->lock);
	accepted->data->socket = std::make_shared<SocketHandle>(fd);
	accepted->data->connected = true;
	accepted->data->timeout = ioTimeout;
	if (ioTimeout > 0)
		ApplyTimeout(fd, ioTimeout);
	return accepted;
}


bool
BNetEndpoint::IsDataPending(bigtime_t timeout)
{
	std::shared_ptr<SocketHandle> handle = data->Current();
	if (!handle)
		return false;
	int waitMs = timeout > 0 ? static_cast<int>((timeout + 999) / 1000) : 0;
	pollfd entry { handle->Get(), POLLIN, 0 };
	int ready;
	BBlockingWait wait;
	while ((ready = poll(&entry, 1, waitMs)) < 0 && errno == EINTR) { }
	return ready > 0;
}


BNetAddress
BNetEndpoint::LocalAddr() const
{
	return EndAddress(data->Any(), false);
}


BNetAddress
BNetEndpoint::RemoteAddr() const
{
	return EndAddress(data->Any(), true);
}


void
BNetEndpoint::SetTimeout(bigtime_t timeout)
{
	if (timeout < 0)
		timeout = 0;
	std::lock_guard<std::mutex> guard(data->lock);
	data->timeout = timeout;
	// An open socket takes the new value at once; Connect applies it to later ones.
	if (data->socket)
		ApplyTimeout(data->socket->Get(), timeout);
}


void
BNetEndpoint::SetSendTimeout(bigtime_t timeout)
{
	std::lock_guard<std::mutex> guard(data->lock);
	// Only stored here: the next Send reads it, and one already running keeps its limit.
	data->sendTimeout = std::max<bigtime_t>(0, timeout);
}


void
BNetEndpoint::SetConnectTimeout(bigtime_t timeout)
{
	std::lock_guard<std::mutex> guard(data->lock);
	data->connectTimeout = std::max<bigtime_t>(0, timeout);
}


bool
BNetEndpoint::IsConnected() const
{
	std::lock_guard<std::mutex> guard(data->lock);
	return data->connected && data->socket;
}

/*
 * Runs a scripted TLS server on a loopback port the system picks. The constructor loads the
 * certificate, listens and starts a thread in Serve, which hands each accepted connection to
 * HandleConnection before taking the next. Tests and that thread meet in the members guarded by
 * lock: replies go in through the script, requests and failed handshakes come back. Queue a reply
 * before the client's request is complete, since an empty script falls through to the default at
 * once.
 */
#include "TlsTestServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {

const int kWaitSeconds = 10;
const size_t kMaxRequest = 65536;

SSL_CTX*
Context(void* context)
{
	return static_cast<SSL_CTX*>(context);
}

} // namespace


TlsTestServer::TlsTestServer(const std::string& certFile, const std::string& keyFile)
    : listener(-1)
    , wakeup(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , port(0)
    , context(nullptr)
    , current(-1)
    , hasDefault(false)
    , failedHandshakes(0)
{
	// A client that gives up mid-reply closes under our writes: that must
	// fail the write, not end the test program.
	signal(SIGPIPE, SIG_IGN);
	SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
	if (ctx == NULL)
		return;
	SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
	if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1
	        || SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
		ERR_clear_error();
		SSL_CTX_free(ctx);
		return;
	}
	// Owned by the object from here on; the destructor frees it even when the socket setup below
	// fails.
	context = ctx;

	listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in address {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0
	        || listen(listener, 8) != 0
	        || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
		if (listener >= 0)
			close(listener);
		listener = -1;
		return;
	}
	port = ntohs(address.sin_port);
	// Started last, because Serve reads listener, wakeup and context without the lock.
	thread = std::thread([this] { Serve(); });
}


TlsTestServer::~TlsTestServer()
{
	if (thread.joinable()) {
		uint64_t one = 1;
		if (write(wakeup, &one, sizeof(one)) < 0) {
			// Already signalled.
		}
		// Unblocks a read or write on the connection, so that join need not wait out the socket
		// timeout.
		int fd = current.load();
		if (fd >= 0)
			shutdown(fd, SHUT_RDWR);
		// The thread uses the listener, wakeup and context until it ends, so they are released
		// only after this.
		thread.join();
	}
	if (listener >= 0)
		close(listener);
	if (wakeup >= 0)
		close(wakeup);
	SSL_CTX_free(Context(context));
}


std::string
TlsTestServer::HostPort() const
{
	return "localhost:" + std::to_string(port);
}


void
TlsTestServer::AddReply(const std::string& bytes, size_t recordSize, int recordDelayMs)
{
	std::lock_guard<std::mutex> guard(lock);
	script.push_back({ bytes, recordSize, recordDelayMs });
}


void
TlsTestServer::SetDefaultReply(const std::string& bytes, size_t recordSize)
{
	std::lock_guard<std::mutex> guard(lock);
	hasDefault = true;
	defaultReply = { bytes, recordSize };
}


std::vector<std::string>
TlsTestServer::Requests() const
{
	std::lock_guard<std::mutex> guard(lock);
	return requests;
}


int
TlsTestServer::FailedHandshakes() const
{
	std::lock_guard<std::mutex> guard(lock);
	return failedHandshakes;
}


bool
TlsTestServer::NextReply(Reply* reply)
{
	std::lock_guard<std::mutex> guard(lock);
	// Scripted replies are used up in order, while the default is copied and can serve again and
	// again.
	if (!script.empty()) {
		*reply = script.front();
		script.pop_front();
		return true;
	}
	*reply = defaultReply;
	return hasDefault;
}


void
TlsTestServer::Serve()
{
	while (true) {
		pollfd entries[2] = { { listener, POLLIN, 0 }, { wakeup, POLLIN, 0 } };
		if (poll(entries, 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			return;
		}
		// Checked before the listener, so shutdown wins over a client that arrives at the same
		// moment.
		if (entries[1].revents != 0)
			return;
		int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
		if (fd < 0)
			continue;
		// Set before the handshake, so the limit covers SSL_accept as well; it applies to each
		// wait, not to the whole connection.
		timeval limit { kWaitSeconds, 0 };
		setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
		setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
		current = fd;
		HandleConnection(fd);
		current = -1;
		close(fd);
		// OpenSSL's error queue belongs to the thread, so leftovers would carry over into the next
		// connection.
		ERR_clear_error();
	}
}


void
TlsTestServer::HandleConnection(int fd)
{
	SSL* ssl = SSL_new(Context(context));
	if (ssl == NULL)
		return;
	SSL_set_fd(ssl, fd);
	if (SSL_accept(ssl) != 1) {
		SSL_free(ssl);
		std::lock_guard<std::mutex> guard(lock);
		failedHandshakes++;
		return;
	}

	std::string request;
	char buffer[4096];
	// Searches the whole request each time, so a blank line split between two reads is found. The
	// size is checked before reading, so a request can end up to 4095 bytes over the limit.
	while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequest) {
		int got = SSL_read(ssl, buffer, sizeof(buffer));
		if (got <= 0)
			break;
		request.append(buffer, got);
	}
	{
		std::lock_guard<std::mutex> guard(lock);
		// Recorded before the reply goes out, so a client that has its reply finds the request
		// listed. A request cut short is recorded too.
		requests.push_back(request);
	}

	Reply reply;
	if (NextReply(&reply)) {
		// With recordSize 4, 10 bytes go out as 4, 4 and 2; with 0 they go in one write. An empty
		// reply never enters the loop.
		size_t step = reply.recordSize > 0 ? reply.recordSize : reply.bytes.size();
		for (size_t sent = 0; sent < reply.bytes.size(); sent += step) {
			size_t size = std::min(step, reply.bytes.size() - sent);
			if (sent > 0 && reply.recordDelayMs > 0)
				std::this_thread::sleep_for(std::chrono::milliseconds(reply.recordDelayMs));
			if (SSL_write(ssl, reply.bytes.data() + sent, static_cast<int>(size)) <= 0)
				break;
		}
	}
	SSL_shutdown(ssl);
	// SSL_set_fd leaves the descriptor open here, so it can still be drained below; Serve closes
	// it.
	SSL_free(ssl);
	// Wait for the client to close first: closing with its last bytes unread
	// would reset the connection and could cost it the end of our reply.
	shutdown(fd, SHUT_WR);
	while (recv(fd, buffer, sizeof(buffer), 0) > 0) { }
}

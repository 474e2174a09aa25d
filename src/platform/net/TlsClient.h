#ifndef CHIRPA_NET_TLSCLIENT_H
#define CHIRPA_NET_TLSCLIENT_H

#include <memory>

#include <SupportDefs.h>

// One client session of TLS over TCP, used once and thrown away, in the steps
// the Passport exchange takes: create it, set the server name, activate
// (connect and handshake), push request bytes, flush them, pop the reply,
// destroy it. Sessions that use the same CA file, unchanged on disk, share
// one configured context (the trusted roots included) but nothing of their
// connections: every session makes a full handshake with every check.
//
// The peer must offer TLS 1.2 or newer and a certificate chain that leads to
// one of the system's trusted roots or to the extra CA file, issued for the
// host named (its DNS name, or its address when the name is an IP literal).
// A failed check fails Activate, and every later step then fails too.
class TlsClient {
public:
	TlsClient();
	~TlsClient();

	// name is "host", "host:port" or either behind "https://"; a path after
	// the host is ignored. The port defaults to 443. The host without its port
	// is what goes into SNI and what the certificate must name; a host with a
	// blank or a control byte is refused (B_BAD_VALUE).
	status_t SetServerName(const char* name);
	// Trusted in addition to the system's roots (PEM, one or more certificates).
	// NULL or "" adds none.
	status_t SetCaFile(const char* path);
	// Limit for the connect, for each write and for each read, in
	// microseconds; 0 means no limit of our own. The default is 120 seconds.
	void SetTimeout(bigtime_t timeout);
	// A point in system_time() after which every wait fails as timed out,
	// however the peer spaces its bytes; 0 (the default) sets none.
	void SetDeadline(bigtime_t deadline);

	// Resolves the host, connects and performs the handshake with its checks.
	status_t Activate();
	bool IsActive() const;

	// Buffers bytes to send; nothing is written before Flush.
	status_t Push(const void* buffer, size_t size);
	// Writes every pushed byte.
	status_t Flush();
	// One read of at most size bytes: the count delivered, 0 at the end of the
	// stream, negative on an error or a timeout.
	int32 Pop(void* buffer, size_t size);

	// Ends a blocking Activate, Flush or Pop on another thread (they fail);
	// the session is then of no further use. Safe from any thread.
	void Abort();

	// The host and port SetServerName took apart.
	const char* Host() const;
	uint16 Port() const;

	TlsClient(const TlsClient&) = delete;
	TlsClient& operator=(const TlsClient&) = delete;

private:
	struct Data;
	std::unique_ptr<Data> data;
};

#endif // CHIRPA_NET_TLSCLIENT_H

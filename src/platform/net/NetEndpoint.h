#ifndef CHIRPA_NET_NETENDPOINT_H
#define CHIRPA_NET_NETENDPOINT_H

#include <memory>

#include <NetAddress.h>
#include <SupportDefs.h>

enum { B_TCP_STREAM = 1 }; // SOCK_STREAM in BeOS terms; the only type offered

// A TCP endpoint. Receive blocks until at least one byte or the end of the
// stream; Close from another thread ends a blocked Receive. After Close the
// same endpoint may Connect again.
class BNetEndpoint {
public:
	BNetEndpoint(int type = B_TCP_STREAM);
	~BNetEndpoint();

	status_t InitCheck() const;
	// 0 on success, an error otherwise (names resolved here).
	status_t Connect(const BNetAddress& address);
	status_t Connect(const char* host, uint16 port);
	void Close();

	// A listening endpoint: Bind to a numeric local address (port 0 picks a
	// free one), Listen, then Accept one connection within timeout
	// milliseconds (negative: no limit). Accept gives a new connected endpoint
	// owned by the caller, or NULL on a timeout, an error or a Close from
	// another thread.
	status_t Bind(const BNetAddress& address);
	status_t Listen(int backlog = 5);
	BNetEndpoint* Accept(int32 timeout = -1);

	// True when a Receive would not block (data or the end of the stream)
	// within timeout microseconds.
	bool IsDataPending(bigtime_t timeout = 0);
	// The numeric addresses of the two ends ("" and 0 when not connected or
	// bound).
	BNetAddress LocalAddr() const;
	BNetAddress RemoteAddr() const;

	// Bytes written or read, 0 at the end of the stream, negative on error.
	// Send writes every byte unless the send timeout (below) runs out first:
	// then it returns the bytes written so far, or B_TIMED_OUT for none.
	int32 Send(const void* buffer, size_t size, int flags = 0);
	int32 Receive(void* buffer, size_t size, int flags = 0);
	// Send bounded by timeout microseconds in all (0: no limit) instead of
	// the send timeout. A layer extension.
	int32 SendWithin(const void* buffer, size_t size, bigtime_t timeout);

	// Socket timeout for connect, send and receive, in microseconds (0: none).
	void SetTimeout(bigtime_t timeout);
	// Layer extensions: a bound on one whole Send, and on Connect, that leave
	// Receive waiting as long as it must (0: none; SetTimeout's value, when
	// set, wins).
	void SetSendTimeout(bigtime_t timeout);
	void SetConnectTimeout(bigtime_t timeout);
	bool IsConnected() const;

	BNetEndpoint(const BNetEndpoint&) = delete;
	BNetEndpoint& operator=(const BNetEndpoint&) = delete;

private:
	struct Data;
	std::unique_ptr<Data> data;
};

#endif // CHIRPA_NET_NETENDPOINT_H

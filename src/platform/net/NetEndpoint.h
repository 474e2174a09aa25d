#ifndef CHIRPA_PLATFORM_NETENDPOINT_H
#define CHIRPA_PLATFORM_NETENDPOINT_H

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

	// Bytes written or read, 0 at the end of the stream, negative on error.
	int32 Send(const void* buffer, size_t size, int flags = 0);
	int32 Receive(void* buffer, size_t size, int flags = 0);

	// Socket timeout for connect, send and receive, in microseconds (0: none).
	void SetTimeout(bigtime_t timeout);
	bool IsConnected() const;

	BNetEndpoint(const BNetEndpoint&) = delete;
	BNetEndpoint& operator=(const BNetEndpoint&) = delete;

private:
	struct Data;
	std::unique_ptr<Data> data;
};

#endif // CHIRPA_PLATFORM_NETENDPOINT_H

#ifndef CHIRPA_SESSION_RECEIVEBUFFER_H
#define CHIRPA_SESSION_RECEIVEBUFFER_H

#include <cstddef>
#include <vector>

class BNetEndpoint;

// The bytes one connection has sent and nobody has taken yet. Fill reads
// whatever the socket holds in one call, so a receive loop frames its lines
// and payloads from memory instead of asking the socket for every byte.
class ReceiveBuffer {
public:
	ReceiveBuffer();

	// The unread bytes, Size() of them; valid until the next Fill or Consume.
	const char* Data() const { return bytes.data() + begin; }
	size_t Size() const { return end - begin; }
	// Takes count (at most Size()) bytes off the front.
	void Consume(size_t count);
	// Waits for more bytes and appends what has come; false at the end of
	// the stream or on an error. Keeps at most Size() plus one read's worth.
	bool Fill(BNetEndpoint* endpoint);

	static const size_t kReadSize = 32768;

private:
	std::vector<char> bytes;
	size_t begin; // unread bytes lie in [begin, end)
	size_t end;
};

#endif // CHIRPA_SESSION_RECEIVEBUFFER_H

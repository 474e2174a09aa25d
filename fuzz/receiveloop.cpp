// The session's real receive loop: the bytes arrive over a loopback TCP
// connection as a notification server would send them, the loop cuts them
// into lines and MSG payloads, and the dispatcher handles each with the store
// behind it. XFR and RNG addresses are made to refuse before the handler sees
// them, so nothing reaches the network.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <NetAddress.h>

#include "FuzzSupport.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"

namespace {

int listener = -1;
uint16_t listenerPort = 0;


class LoopSession : public MsnMainSession {
public:
	~LoopSession() override { StopReceiveThread(); }

	void Start() { StartReceiveThread(); }

	void HandleMessage(BString message) override
	{
		MsnMainSession::HandleMessage(Neutralized(message));
	}
};


// Reads and drops what the client writes until it closes (its receive loop
// has ended: the stream ran out, a frame was too long, or a handler ended
// the connection), or until the bound passes.
void
DrainUntilClosed(int peer)
{
	char buffer[4096];
	for (;;) {
		pollfd entry = { peer, POLLIN, 0 };
		if (poll(&entry, 1, 10000) <= 0)
			return;
		if (recv(peer, buffer, sizeof(buffer), 0) <= 0)
			return;
	}
}


bool
SendAll(int peer, const uint8_t* data, size_t size)
{
	while (size > 0) {
		ssize_t sent = send(peer, data, size, MSG_NOSIGNAL);
		if (sent <= 0)
			return false;
		data += sent;
		size -= size_t(sent);
	}
	return true;
}

} // namespace


extern "C" int
LLVMFuzzerInitialize(int* argc, char*** argv)
{
	SetUpQuietWorld();
	listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0
	        || listen(listener, 4) != 0
	        || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
		std::abort();
	listenerPort = ntohs(address.sin_port);
	return 0;
}


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	LoopSession session;
	session.Subscribe(DroppingObserver());
	session.GetSessionData()->Subscribe(DroppingObserver());
	if (!session.Connect(BNetAddress("127.0.0.1", listenerPort)))
		std::abort();
	int peer = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
	if (peer < 0)
		std::abort();
	session.Start();
	// The client reads while we write, so a long input cannot fill both ways.
	if (SendAll(peer, data, size))
		shutdown(peer, SHUT_WR);
	DrainUntilClosed(peer);
	close(peer);
	return 0;
}

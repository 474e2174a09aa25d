#ifndef CHIRPA_TESTS_SILENTDISPATCH_H
#define CHIRPA_TESTS_SILENTDISPATCH_H

#include <cerrno>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <OS.h>

// A dispatch server whose connect never completes: a listener with a
// backlog of 0 whose queue is filled by connects nobody accepts, so the
// system drops every further SYN.
class SilentDispatch {
public:
	SilentDispatch()
	{
		listener = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in address {};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t length = sizeof(address);
		if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0
		        || listen(listener, 0) != 0
		        || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
			return;
		port = ntohs(address.sin_port);
		for (int i = 0; i < 4; i++) {
			int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
			connect(filler, reinterpret_cast<sockaddr*>(&address), length);
			fillers.push_back(filler);
		}
		snooze(100000);
	}
	~SilentDispatch()
	{
		for (int fd : fillers)
			close(fd);
		close(listener);
	}

	// Whether one more connect is still pending after wait.
	bool Blocks(int waitMs) const
	{
		sockaddr_in address {};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		address.sin_port = htons(port);
		int probe = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
		bool pending = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
		        && errno == EINPROGRESS;
		pollfd entry { probe, POLLOUT, 0 };
		pending = pending && poll(&entry, 1, waitMs) == 0;
		close(probe);
		return pending;
	}

	int port = 0;

private:
	int listener;
	std::vector<int> fillers;
};

#endif // CHIRPA_TESTS_SILENTDISPATCH_H

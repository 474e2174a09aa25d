/*
 * Turns a host name and port into a list of TCP addresses through getaddrinfo, which may block on
 * the network; the list frees itself when its owner drops it.
 */
#include <cstdio>

#include <OS.h>

#include "StreamAddresses.h"


BPrivate::StreamAddresses
BPrivate::ResolveStream(const char* host, uint16 port, status_t* status)
{
	char service[8];
	std::snprintf(service, sizeof(service), "%u", static_cast<unsigned>(port));
	addrinfo hints {};
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	hints.ai_protocol = IPPROTO_TCP;
	addrinfo* found = NULL;
	int resolved;
	{
		BBlockingWait wait;
		resolved = getaddrinfo(host, service, &hints, &found);
	}
	if (resolved != 0 || found == NULL) {
		*status = B_HOST_NOT_FOUND;
		// An empty unique_ptr does not run its deleter, so freeaddrinfo never sees this NULL.
		return StreamAddresses(NULL, freeaddrinfo);
	}
	*status = B_OK;
	return StreamAddresses(found, freeaddrinfo);
}

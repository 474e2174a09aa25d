#ifndef CHIRPA_NET_STREAMADDRESSES_H
#define CHIRPA_NET_STREAMADDRESSES_H

// Private to the net kit: the one name lookup that the endpoint and the TLS
// client share.

#include <memory>

#include <netdb.h>

#include <SupportDefs.h>

namespace BPrivate {

typedef std::unique_ptr<addrinfo, void (*)(addrinfo*)> StreamAddresses;

// The TCP addresses of host and port, looked up with the GUI lock released;
// empty (and B_HOST_NOT_FOUND in *status) when the name does not resolve.
StreamAddresses ResolveStream(const char* host, uint16 port, status_t* status);

} // namespace BPrivate

#endif // CHIRPA_NET_STREAMADDRESSES_H

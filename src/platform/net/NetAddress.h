#ifndef CHIRPA_NET_NETADDRESS_H
#define CHIRPA_NET_NETADDRESS_H

#include <SupportDefs.h>
#include <String.h>

// A host name and port. The name is resolved when an endpoint connects to
// it (InitCheck reports B_OK for any non-empty host).
class BNetAddress {
public:
	BNetAddress();
	BNetAddress(const char* hostname, uint16 port = 0);
	BNetAddress(const BNetAddress& other);
	~BNetAddress();
	BNetAddress& operator=(const BNetAddress& other);

	status_t InitCheck() const;
	status_t SetTo(const char* hostname, uint16 port);
	status_t GetAddr(char* hostname, uint16* port = NULL) const;
	const char* Host() const;
	uint16 Port() const;

private:
	BString host;
	uint16 port;
};

#endif // CHIRPA_NET_NETADDRESS_H

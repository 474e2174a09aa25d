/*
 * Stores a host name and port as given and hands them back; no lookup happens here, so a non-empty
 * host is enough for B_OK.
 */
#include <cstring>

#include <NetAddress.h>


BNetAddress::BNetAddress()
    : port(0)
{
}


BNetAddress::BNetAddress(const char* hostname, uint16 port)
    : host(hostname)
    , port(port)
{
}


BNetAddress::BNetAddress(const BNetAddress& other) = default;


BNetAddress::~BNetAddress() = default;


BNetAddress& BNetAddress::operator=(const BNetAddress& other) = default;


status_t
BNetAddress::InitCheck() const
{
	return host.IsEmpty() ? B_NO_INIT : B_OK;
}


status_t
BNetAddress::SetTo(const char* hostname, uint16 newPort)
{
	host = hostname;
	port = newPort;
	return InitCheck();
}


// Fills whichever outputs are not NULL even when the host is empty; the status is then B_NO_INIT.
status_t
BNetAddress::GetAddr(char* hostname, uint16* portOut) const
{
	if (hostname != NULL)
		std::memcpy(hostname, host.String(), host.Length() + 1);
	if (portOut != NULL)
		*portOut = port;
	return InitCheck();
}


const char*
BNetAddress::Host() const
{
	return host.String();
}


uint16
BNetAddress::Port() const
{
	return port;
}

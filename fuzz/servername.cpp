// The host and port a Passport server name is taken apart into
// (TlsClient::SetServerName): what it accepts is a host fit for SNI, the
// certificate check and a Host header, and a port from 1 to 65535.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <TlsClient.h>

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::string name(reinterpret_cast<const char*>(data), size);
	name = name.substr(0, name.find('\0'));
	TlsClient client;
	if (client.SetServerName(name.c_str()) != B_OK)
		return 0;
	std::string host(client.Host());
	if (host.empty() || client.Port() == 0)
		std::abort();
	for (char c : host) {
		if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f || c == '/')
			std::abort();
	}
	return 0;
}

// The notification session's dispatcher, fed a stream as the receive loop
// would feed it: lines and MSG payloads go to HandleMessage, with the store
// and the events behind it. Addresses in XFR and RNG point at a port that
// refuses, so no handler reaches the network; the addresses the server sent
// are parsed as a connection would parse them, and every message is also
// read as a Passport reply (nothing connects).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <NetAddress.h>
#include <TlsClient.h>

#include "FuzzSupport.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "PassportExchange.h"

namespace {

// What a hostile server's addresses and Passport replies reach without a
// connection: the address parsing of XFR and RNG, the parsing of the
// replies and the login request built from them.
void
ParseWithoutConnecting(const BString& message)
{
	BString command = MsnSession::Field(message, 1);
	if (command == "XFR" || command == "RNG") {
		BString address = MsnSession::Field(message, command == "XFR" ? 4 : 3);
		BNetAddress parsed = MsnSession::IPAddress(address);
		(void)parsed;
		TlsClient client;
		client.SetServerName(address.String());
	}
	BString server = PassportExchange::LoginServer(message);
	BString target = PassportExchange::RedirectTarget(message);
	BString ticket = PassportExchange::Ticket(message);
	for (const BString& value : { server, target }) {
		BString request = PassportExchange::LoginRequest(MsnSession::Split(value, 1, '/'),
		        MsnSession::Split(value, 2, '/'), "http://messenger.example.com", "a@example.com",
		        "secret", ticket);
		// A request is refused, or its head ends at its one blank line.
		if (!request.IsEmpty() && request.FindFirst("\r\n\r\n") != request.Length() - 4)
			std::abort();
	}
}

} // namespace


extern "C" int
LLVMFuzzerInitialize(int* argc, char*** argv)
{
	SetUpQuietWorld();
	return 0;
}


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	MsnMainSession session;
	session.Subscribe(DroppingObserver());
	session.GetSessionData()->Subscribe(DroppingObserver());
	for (const BString& message : CutMessages(data, size, MsnSession::kMaxFrameLength)) {
		ParseWithoutConnecting(message);
		session.HandleMessage(Neutralized(message));
	}
	return 0;
}

// The Passport reply parsing: the login server of a nexus reply, the target
// of a redirection and the ticket, then the login request built from them
// as the exchange builds it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "MsnSession.h"
#include "PassportExchange.h"

namespace {

// Every CR is followed by an LF and every LF follows a CR, and the head ends
// at its one blank line.
bool
OnlyItsOwnLineBreaks(const BString& request)
{
	for (int32 i = 0; i < request.Length(); i++) {
		if (request[i] == '\r' && (i + 1 >= request.Length() || request[i + 1] != '\n'))
			return false;
		if (request[i] == '\n' && (i == 0 || request[i - 1] != '\r'))
			return false;
		if (request[i] == '\0')
			return false;
	}
	return request.FindFirst("\r\n\r\n") == request.Length() - 4;
}

} // namespace


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	BString reply;
	for (size_t i = 0; i < size; i++)
		reply.Append(char(data[i]), 1);

	BString server = PassportExchange::LoginServer(reply);
	BString target = PassportExchange::RedirectTarget(reply);
	BString ticket = PassportExchange::Ticket(reply);
	// The login server is read up to its line's end.
	if (server.FindFirst('\r') >= 0 || server.FindFirst('\n') >= 0)
		std::abort();
	if (ticket.FindFirst('\'') >= 0)
		std::abort();

	for (const BString& value : { server, target }) {
		BString host = MsnSession::Split(value, 1, '/');
		BString file = MsnSession::Split(value, 2, '/');
		BString request = PassportExchange::LoginRequest(
		        host, file, "http://messenger.example.com", "a@example.com", "secret", ticket);
		// Refused, or a head whose only line breaks are its own.
		if (!request.IsEmpty() && !OnlyItsOwnLineBreaks(request))
			std::abort();
	}
	return 0;
}

#include <algorithm>

#include <Autolock.h>
#include <OS.h>
#include <SecretText.h>
#include <TlsClient.h>

#include "MsnSession.h"
#include "PassportExchange.h"
#include "ServerSettings.h"

namespace {

const char* kNexusRequest = "GET /rdr/pprdr.asp HTTP/1.0\r\n\r\n";


// A login-server value may carry its own scheme (private servers write it so).
BString
WithoutScheme(BString value)
{
	if (value.IFindFirst("https://") == 0)
		value.Remove(0, 8);
	return value;
}


// A value from outside that is to go into a request head: a CR or LF
// would end its header line and start one of the sender's choosing.
bool
FitsInHeader(const BString& value)
{
	for (int32 i = 0; i < value.Length(); i++) {
		if (value[i] == '\r' || value[i] == '\n' || value[i] == '\0')
			return false;
	}
	return true;
}


// The challenge as the server's line carried it, without the line's end.
BString
WithoutLineEnd(BString value)
{
	while (!value.IsEmpty()
	        && (value[value.Length() - 1] == '\r' || value[value.Length() - 1] == '\n'))
		value.Truncate(value.Length() - 1);
	return value;
}


// The messenger site address as the Authorization header carries it.
BString
EncodedSiteUrl(BString url)
{
	url.ReplaceAll(":", "%3A");
	url.ReplaceAll("/", "%2F");
	url.ReplaceAll(".", "%2E");
	return url;
}

} // namespace


PassportExchange::PassportExchange()
    : clientLock("passport client")
    , client(NULL)
    , aborted(false)
    , deadline(0)
{
}


BString
PassportExchange::Run(const BString& account, const SecretText& password, const BString& challenge)
{
	const ServerSettings& settings = ServerSettings::Current();
	// passport_timeout bounds the whole exchange, however slowly the servers
	// answer.
	deadline = system_time() + static_cast<bigtime_t>(settings.PassportTimeout()) * 1000000;
	BString reply
	        = Request(BString("https://") << BString(settings.NexusHost()), BString(kNexusRequest));
	BString data = LoginServer(reply);
	int redirections = 0;
	while (true) {
		// Only the first path segment after the host names the login page.
		BString server = MsnSession::Split(data, 1, '/');
		BString file = MsnSession::Split(data, 2, '/');
		BString clear;
		password.Reveal(&clear);
		BString request = LoginRequest(server, file, BString(settings.SiteUrl()), account, clear,
		        WithoutLineEnd(challenge));
		clear.Wipe();
		if (request.IsEmpty())
			return BString();
		reply = Request(server, request);
		request.Wipe();
		if (MsnSession::Split(reply, 2, ' ') != "302")
			break;
		if (++redirections > kMaxRedirections)
			return BString();
		data = RedirectTarget(reply);
	}
	BString ticket = Ticket(reply);
	// The ticket goes into a command line: a line break in it would add
	// commands of the login server's choosing.
	if (ticket.FindFirst('\r') >= 0 || ticket.FindFirst('\n') >= 0)
		return BString();
	return ticket;
}


void
PassportExchange::Abort()
{
	// Abort only signals the client; the lock keeps it from going away meanwhile.
	BAutolock lock(clientLock);
	aborted = true;
	if (client != NULL)
		client->Abort();
}


bool
PassportExchange::Aborted() const
{
	BAutolock lock(clientLock);
	return aborted;
}


void
PassportExchange::Reset()
{
	BAutolock lock(clientLock);
	aborted = false;
}


BString
PassportExchange::LoginServer(BString reply)
{
	int32 start = reply.FindFirst("DALogin=");
	if (start < 0)
		return BString();
	start += 8;
	int32 end = start;
	while (end < reply.Length() && reply[end] != ',' && reply[end] != '\r' && reply[end] != '\n')
		end++;
	BString value;
	reply.CopyInto(value, start, end - start);
	return WithoutScheme(value);
}


BString
PassportExchange::RedirectTarget(BString reply)
{
	return MsnSession::Between(reply, "Location: https://", "\r\n");
}


BString
PassportExchange::Ticket(BString reply)
{
	return MsnSession::Between(reply, "from-PP='", "'");
}


BString
PassportExchange::LoginRequest(const BString& server, const BString& file, const BString& siteUrl,
        const BString& account, const BString& password, const BString& challenge)
{
	for (const BString* value : { &server, &file, &siteUrl, &account, &password, &challenge }) {
		if (!FitsInHeader(*value))
			return BString();
	}
	BString site = EncodedSiteUrl(siteUrl);
	// Room for every byte first: a text that grows moves, and the block it
	// leaves, password and all, would be freed without being wiped. The
	// request's own text is under 128 bytes.
	int32 room = 128 + file.Length() + site.Length() + account.Length() + password.Length()
	        + challenge.Length() + server.Length();
	BString request;
	request.LockBuffer(room);
	request.UnlockBuffer(0);
	request << "GET /" << file << " HTTP/1.1\r\n"
	        << "Authorization: Passport1.4 OrgVerb=GET,OrgURL=" << site << ",sign-in=" << account
	        << ",pwd=" << password << "," << challenge << "\r\n"
	        << "Host: " << server << "\r\n\r\n";
	return request;
}


BString
PassportExchange::Request(const BString& server, const BString& request)
{
	const ServerSettings& settings = ServerSettings::Current();
	TlsClient tls;
	{
		BAutolock lock(clientLock);
		if (aborted)
			return BString();
		client = &tls;
	}
	tls.SetTimeout(static_cast<bigtime_t>(settings.PassportTimeout()) * 1000000);
	tls.SetDeadline(deadline);
	tls.SetCaFile(BString(settings.CaFile()).String());

	BString reply;
	if (tls.SetServerName(server.String()) == B_OK && tls.Activate() == B_OK
	        && tls.Push(request.String(), request.Length()) == B_OK && tls.Flush() == B_OK) {
		char buffer[4096];
		// Bytes read, not the reply's length, keep the bound: a NUL would
		// end an append early and the reply would never reach it.
		int32 total = 0;
		while (total < kMaxReply) {
			size_t room = std::min<size_t>(sizeof(buffer), kMaxReply - total);
			int32 got = tls.Pop(buffer, room);
			if (got <= 0)
				break;
			total += got;
			// A NUL is no part of any header we read; it must not hide what follows.
			std::replace(buffer, buffer + got, '\0', ' ');
			int32 searchFrom = std::max<int32>(0, reply.Length() - 3);
			reply.Append(buffer, got);
			if (reply.FindFirst("\r\n\r\n", searchFrom) >= 0)
				break;
		}
	}

	BAutolock lock(clientLock);
	client = NULL;
	return reply;
}

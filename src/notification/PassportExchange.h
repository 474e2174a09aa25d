#ifndef CHIRPA_NOTIFICATION_PASSPORTEXCHANGE_H
#define CHIRPA_NOTIFICATION_PASSPORTEXCHANGE_H

#include <Locker.h>
#include <String.h>
#include <SupportDefs.h>

class SecretText;
class TlsClient;

// The Passport part of a sign-in: the nexus names the login server, the login
// request goes there (following its redirections) and its reply carries the
// ticket for the notification server. Run on one thread; Abort may be called
// on any other.
class PassportExchange {
public:
	PassportExchange();

	// The ticket for the challenge, or empty when the exchange failed or was
	// aborted.
	// The password is revealed only while its request is built and sent, and
	// every copy of it is wiped before Run returns.
	BString Run(const BString& account, const SecretText& password, const BString& challenge);

	// Ends a request another thread is waiting on, and every later one until
	// Reset.
	void Abort();
	bool Aborted() const;
	// A new sign-in: requests run again.
	void Reset();

	// The pieces of Passport replies the exchange looks for.
	// The DALogin value of a nexus reply, without an "https://" of its own:
	// up to its comma, or the end of its header line when no comma follows.
	static BString LoginServer(BString reply);
	// The "Location: https://" target of a redirection, host and path.
	static BString RedirectTarget(BString reply);
	static BString Ticket(BString reply);
	// The login request, byte for byte as the login server expects it; empty
	// when a value holds a CR, LF or NUL, which would change the request's head.
	// The text is built in one block, never moved as it grows, so the caller's
	// Wipe leaves no copy of the password.
	static BString LoginRequest(const BString& server, const BString& file, const BString& siteUrl,
	        const BString& account, const BString& password, const BString& challenge);

	// Redirections followed before the exchange gives up.
	static const int kMaxRedirections = 10;
	// Longest Passport reply read; the parts we need are in its header block.
	static const int32 kMaxReply = 65536;

private:
	// One HTTPS request; the reply read until the end of its header block, the
	// end of the stream or kMaxReply, or empty when the request failed.
	BString Request(const BString& server, const BString& request);

	mutable BLocker clientLock; // guards client and aborted
	TlsClient* client; // not owned; the request running now, NULL between requests
	bool aborted;
	bigtime_t deadline; // of the exchange Run is in; used on its thread only
};

#endif // CHIRPA_NOTIFICATION_PASSPORTEXCHANGE_H

/*
 * Tests the Passport part of signing in, from the server's challenge to the ticket. A scripted
 * notification peer sends the challenge and a local TLS server answers as nexus and as login
 * server. The ticket must then come back in USR 3, or the sign-in must fail with an event.
 * TempConfig points the session to the test's server, so it is set up before the sign-in starts.
 * One test calls the reply parsers directly; the others cover parallel sessions, the time limit
 * and line breaks coming from outside.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>


#include "AlertRecorder.h"
#include "EventCodes.h"
#include "EventRecorder.h"
#include "MsnMainSession.h"
#include "NotificationTestSupport.h"
#include "PassportExchange.h"
#include "ScriptedPeer.h"
#include "TestCa.h"
#include "TlsTestServer.h"

namespace {

const std::string kAccount = "user@example.com";

// Fills in the test server's host and port, which are known only once that server runs. host must
// not contain "{host}" itself, or the search would never run out.
std::string
ReplaceHost(std::string text, const std::string& host)
{
	for (size_t at; (at = text.find("{host}")) != std::string::npos;)
		text.replace(at, 6, host);
	return text;
}


std::string
FirstLine(const std::string& request)
{
	// Without a line ending find returns npos, and substr then gives the whole request.
	return request.substr(0, request.find("\r\n"));
}

// A session signing in as kAccount with "pw", its notification server a
// scripted peer, its events recorded; Start takes it up to the challenge.
struct SessionAtPassport {
	// All members are built before this body runs, so events is ready here although it is declared
	// last.
	SessionAtPassport() { session.Subscribe(events.get()); }
	::testing::AssertionResult Start()
	{
		return LoginUpToPassport(session, notification, kAccount, "pw");
	}

	// Members are destroyed in reverse order: the recorder goes first, then the session, and the
	// peer it is connected to last.
	ScriptedPeer notification;
	MsnMainSession session;
	EventRecorder::Holder events = EventRecorder::Create();
};

} // namespace


TEST(Passport, ExchangeEndsInTheTicketOrInAFailedSignIn)
{
	// Selects the certificate and key the server presents: one the client should accept, one for
	// another host name, or one from a CA the client does not know.
	enum CertKind { kTrusted, kOtherHost, kUntrusted };
	struct Reply {
		std::string bytes;
		// 0 asks for no particular size. The row with 5 and 3 has its replies cut into small TLS
		// records, so values such as the ticket arrive in pieces.
		size_t recordSize;
	};
	struct Case {
		const char* name;
		CertKind cert;
		std::vector<Reply> replies; // nexus first; "{host}" is the server's host:port
		// Sent once the listed replies are used up. For the nexus without DALogin it holds a
		// ticket, so a client that went on regardless would be noticed.
		std::string defaultReply;
		std::string ticket; // empty: the sign-in fails
		std::vector<std::string> requestLines; // first line of every request after the nexus's
	};
	const std::string nexus = NexusReply("{host}/login2.srf");
	const std::string ticket = TicketReply("t=ticket&p=profile");
	// Twelve replies in the end: the nexus's, ten redirections and the ticket. The client makes
	// eleven requests after the nexus's, one for /login2.srf and ten for /again.
	std::vector<Reply> tenRedirects { { nexus, 0 } };
	std::vector<std::string> tenRedirectLines { "GET /login2.srf HTTP/1.1" };
	for (int i = 0; i < 10; i++) {
		tenRedirects.push_back({ RedirectReply("{host}/again"), 0 });
		tenRedirectLines.push_back("GET /again HTTP/1.1");
	}
	// The endless loop expects the same eleven requests. The tenth /again is answered there by an
	// eleventh redirection, which must not be followed.
	std::vector<std::string> loopLines(tenRedirectLines);
	tenRedirects.push_back({ ticket, 0 });
	// A NUL in a header before the one with the ticket hides nothing.
	std::string nulBeforeTicket = ticket;
	// The length is given because a string built from the bare literal would stop at the NUL. The
	// 12 counts the NUL and the line ending; the + 2 puts the header right behind the status line.
	nulBeforeTicket.insert(nulBeforeTicket.find("\r\n") + 2, std::string("X-Pad: a\0b\r\n", 12));

	// The ticket with a line break has to fail because the ticket is sent on in a notification
	// line: what follows the break would reach that server as a command of its own. The two rows
	// with a bad certificate list no requests, as the connection must end before any HTTP is sent.
	const Case cases[] = {
		{ "host and path", kTrusted, { { nexus, 0 }, { ticket, 0 } }, "", "t=ticket&p=profile",
		        { "GET /login2.srf HTTP/1.1" } },
		{ "replies in small TLS records", kTrusted, { { nexus, 5 }, { ticket, 3 } }, "",
		        "t=ticket&p=profile", { "GET /login2.srf HTTP/1.1" } },
		{ "DALogin with its own https://", kTrusted,
		        { { NexusReply("https://{host}/login2.srf"), 0 }, { ticket, 0 } }, "",
		        "t=ticket&p=profile", { "GET /login2.srf HTTP/1.1" } },
		{ "DALogin at the end of its header line", kTrusted,
		        { { "HTTP/1.1 200 OK\r\nPassportURLs: "
		            "DARealm=Passport.Net,DALogin={host}/ppsecure\r\n"
		            "X-Later: a,b\r\n\r\n",
		                  0 },
		                { ticket, 0 } },
		        "", "t=ticket&p=profile", { "GET /ppsecure HTTP/1.1" } },
		{ "302 chain uses the first path segment", kTrusted,
		        { { nexus, 0 }, { RedirectReply("{host}/second/more/path.srf"), 0 },
		                { RedirectReply("{host}/third"), 0 }, { ticket, 0 } },
		        "", "t=ticket&p=profile",
		        { "GET /login2.srf HTTP/1.1", "GET /second HTTP/1.1", "GET /third HTTP/1.1" } },
		{ "ten redirections are followed", kTrusted, tenRedirects, "", "t=ticket&p=profile",
		        tenRedirectLines },
		{ "a redirection loop gives up", kTrusted, { { nexus, 0 } }, RedirectReply("{host}/again"),
		        "", loopLines },
		{ "302 without a Location", kTrusted,
		        { { nexus, 0 }, { "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n", 0 } }, "", "",
		        { "GET /login2.srf HTTP/1.1" } },
		{ "401", kTrusted,
		        { { nexus, 0 },
		                { "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Passport1.4 "
		                  "da-status=failed\r\n\r\n",
		                        0 } },
		        "", "", { "GET /login2.srf HTTP/1.1" } },
		{ "200 without a ticket", kTrusted,
		        { { nexus, 0 }, { "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0 } }, "", "",
		        { "GET /login2.srf HTTP/1.1" } },
		{ "empty ticket", kTrusted, { { nexus, 0 }, { TicketReply(""), 0 } }, "", "",
		        { "GET /login2.srf HTTP/1.1" } },
		{ "a ticket with a line break in it", kTrusted,
		        { { nexus, 0 }, { TicketReply("t=x\r\nADD 9 AL evil@example.com x"), 0 } }, "", "",
		        { "GET /login2.srf HTTP/1.1" } },
		{ "a NUL before the ticket", kTrusted, { { nexus, 0 }, { nulBeforeTicket, 0 } }, "",
		        "t=ticket&p=profile", { "GET /login2.srf HTTP/1.1" } },
		{ "nexus without DALogin", kTrusted, { { "HTTP/1.1 200 OK\r\n\r\n", 0 } }, ticket, "", {} },
		{ "certificate for another host", kOtherHost, { { nexus, 0 }, { ticket, 0 } }, "", "", {} },
		{ "certificate from an untrusted CA", kUntrusted, { { nexus, 0 }, { ticket, 0 } }, "", "",
		        {} },
	};

	const TestCa& ca = TestCa::Shared();
	ASSERT_TRUE(ca.IsValid());
	AlertRecorder alerts;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// Certificate and key are chosen by the same conditions, since the server needs a matching
		// pair.
		std::string cert = c.cert == kTrusted ? ca.ServerCert()
		        : c.cert == kOtherHost        ? ca.OtherHostCert()
		                                      : ca.UntrustedCert();
		std::string key = c.cert == kTrusted ? ca.ServerKey()
		        : c.cert == kOtherHost       ? ca.OtherHostKey()
		                                     : ca.UntrustedKey();
		// A new server for each row, so its list of requests starts empty.
		TlsTestServer server(cert, key);
		ASSERT_TRUE(server.IsValid());
		for (const Reply& reply : c.replies)
			server.AddReply(ReplaceHost(reply.bytes, server.HostPort()), reply.recordSize);
		if (!c.defaultReply.empty())
			server.SetDefaultReply(ReplaceHost(c.defaultReply, server.HostPort()));
		// ca_file makes the client accept the test CA's certificates. The untrusted row uses the
		// same setting and must fail all the same.
		TempConfig config(
		        "nexus_host = " + server.HostPort() + "\nca_file = " + ca.CaFile() + "\n");

		SessionAtPassport signIn;
		ASSERT_TRUE(signIn.Start());
		signIn.notification.Send("USR 2 TWN S lc=1033,id=507,tw=40\r\n");

		// A ticket is passed on with the next id, 3. Without one the session must report the
		// failure and also close its connection to the notification server.
		if (!c.ticket.empty()) {
			EXPECT_TRUE(signIn.notification.Expect("USR 3 TWN S " + c.ticket + "\r\n"));
		} else {
			EXPECT_TRUE(signIn.events->WaitFor(kAuthenticationFailed));
			EXPECT_TRUE(signIn.notification.WaitForClientClose());
		}

		// Read only after the outcome is known, when the client has finished making requests.
		std::vector<std::string> requests = server.Requests();
		std::vector<std::string> lines;
		// Starts at 1 to leave out the nexus's request, which is checked on its own. With no
		// requests at all the loop does not run.
		for (size_t i = 1; i < requests.size(); i++)
			lines.push_back(FirstLine(requests[i]));
		if (c.cert == kTrusted) {
			// An assertion rather than an expectation, because the next line reads the first
			// element.
			ASSERT_FALSE(requests.empty());
			EXPECT_EQ(requests[0], "GET /rdr/pprdr.asp HTTP/1.0\r\n\r\n");
		} else {
			// The client must turn the certificate down during the handshake, so not even the
			// nexus's request arrives.
			EXPECT_TRUE(requests.empty());
		}
		EXPECT_EQ(lines, c.requestLines);
		// Host has to be the last header, directly before the blank line, and must include the
		// port.
		for (size_t i = 1; i < requests.size(); i++)
			EXPECT_NE(requests[i].find("\r\nHost: " + server.HostPort() + "\r\n\r\n"),
			        std::string::npos);
	}
}


TEST(Passport, RepliesArePickedApart)
{
	struct Case {
		const char* reply;
		const char* loginServer;
		const char* redirect;
		const char* ticket;
	};
	const Case cases[] = {
		{ "PassportURLs: DARealm=x,DALogin=login.example.net/login2.srf,DAReg=y\r\n",
		        "login.example.net/login2.srf", "", "" },
		{ "PassportURLs: DALogin=HTTPS://login.example.net:8443/p\r\nX: a,b\r\n\r\n",
		        "login.example.net:8443/p", "", "" },
		{ "PassportURLs: DALogin=\r\n\r\n", "", "", "" },
		{ "HTTP/1.1 302 Found\r\nLocation: https://l.example.net/a/b\r\n\r\n", "",
		        "l.example.net/a/b", "" },
		{ "HTTP/1.1 302 Found\r\nLocation: http://l.example.net/a\r\n\r\n", "", "", "" },
		{ "Authentication-Info: from-PP='t=1&p=2',ru=x\r\n", "", "", "t=1&p=2" },
		{ "Authentication-Info: from-PP='t=unterminated\r\n", "", "", "" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.reply);
		EXPECT_STREQ(PassportExchange::LoginServer(c.reply).String(), c.loginServer);
		EXPECT_STREQ(PassportExchange::RedirectTarget(c.reply).String(), c.redirect);
		EXPECT_STREQ(PassportExchange::Ticket(c.reply).String(), c.ticket);
	}
}


TEST(Passport, TwoSessionsRunTheirExchangesAtTheSameTime)
{
	const TestCa& ca = TestCa::Shared();
	ASSERT_TRUE(ca.IsValid());
	TlsTestServer server(ca.ServerCert(), ca.ServerKey());
	ASSERT_TRUE(server.IsValid());
	// One reply that serves as the nexus's and as the login server's, so the
	// order in which the two sessions come does not matter.
	std::string reply = NexusReply(server.HostPort() + "/login2.srf");
	// The reply ends in a blank line; inserting before its last two characters adds one more
	// header ahead of that blank line.
	reply.insert(reply.size() - 2, "Authentication-Info: Passport1.4 from-PP='t=shared'\r\n");
	server.SetDefaultReply(reply, 16);
	TempConfig config("nexus_host = " + server.HostPort() + "\nca_file = " + ca.CaFile() + "\n");
	AlertRecorder alerts;

	ScriptedPeer first, second;
	MsnMainSession one, two;
	ASSERT_TRUE(LoginUpToPassport(one, first, kAccount, "pw1"));
	ASSERT_TRUE(LoginUpToPassport(two, second, kAccount, "pw2"));
	// Both challenges go out before either ticket is awaited, so the two exchanges can overlap.
	first.Send("USR 2 TWN S lc=1033\r\n");
	second.Send("USR 2 TWN S lc=1033\r\n");
	EXPECT_TRUE(first.Expect("USR 3 TWN S t=shared\r\n"));
	EXPECT_TRUE(second.Expect("USR 3 TWN S t=shared\r\n"));
	// Two sessions, each asking the nexus once and the login server once.
	EXPECT_EQ(server.Requests().size(), 4u);
}


TEST(Passport, ASilentServerFailsTheSignInOnceTheTimeoutFromTheSettingsPasses)
{
	// The listening socket is enough for the client to connect; the TLS handshake then gets no
	// answer. No CA file is needed, as no certificate is ever presented.
	ScriptedPeer silentNexus; // accepts, never speaks TLS
	TempConfig config("nexus_host = 127.0.0.1:" + std::to_string(silentNexus.Port())
	        + "\npassport_timeout = 1\n");
	AlertRecorder alerts;
	SessionAtPassport signIn;
	ASSERT_TRUE(signIn.Start());
	signIn.notification.Send("USR 2 TWN S lc=1033\r\n");
	EXPECT_TRUE(signIn.events->WaitFor(kAuthenticationFailed));
	// A timeout ends like any other failure, with the notification connection closed.
	EXPECT_TRUE(signIn.notification.WaitForClientClose());
}


// passport_timeout bounds the whole exchange: a login server that sends its
// reply a few bytes at a time, each read well within the timeout, fails the
// sign-in once the timeout has passed instead of when the reply ends.
TEST(Passport, ATricklingServerFailsTheSignInOnceTheWholeExchangeTookTooLong)
{
	const TestCa& ca = TestCa::Shared();
	ASSERT_TRUE(ca.IsValid());
	TlsTestServer server(ca.ServerCert(), ca.ServerKey());
	ASSERT_TRUE(server.IsValid());
	server.AddReply(ReplaceHost(NexusReply("{host}/login2.srf"), server.HostPort()));
	// About 30 s for the whole reply, a record every 0.2 s.
	std::string ticket = TicketReply("t=late");
	// The padding goes in front of the header with the ticket. Its 600 bytes alone take 150
	// records of 4 bytes, which is 30 s at 0.2 s each.
	ticket.insert(ticket.find("\r\n") + 2, "X-Padding: " + std::string(600, 'p') + "\r\n");
	server.AddReply(ticket, 4, 200);
	// Two seconds is ten times the pause between records, so a limit on single reads would not end
	// this exchange.
	TempConfig config("nexus_host = " + server.HostPort() + "\nca_file = " + ca.CaFile()
	        + "\npassport_timeout = 2\n");

	AlertRecorder alerts;
	SessionAtPassport signIn;
	ASSERT_TRUE(signIn.Start());
	signIn.notification.Send("USR 2 TWN S lc=1033\r\n");
	// The bound is generous: without the overall deadline the ticket would
	// arrive after about 30 s.
	EXPECT_TRUE(signIn.events->WaitFor(kAuthenticationFailed, 1, std::chrono::seconds(20)));
	EXPECT_TRUE(signIn.notification.WaitForClientClose());
}


// Nothing from outside puts a line break into the request head: a challenge
// line that ends in a bare LF loses it, and a redirection whose target holds
// one is not followed.
TEST(Passport, NoHeaderOfTheRequestHoldsALineBreakFromOutside)
{
	const TestCa& ca = TestCa::Shared();
	ASSERT_TRUE(ca.IsValid());
	// The first row puts the line break into the challenge, the second into the login server's
	// reply. Only the first may still sign in.
	struct Case {
		const char* name;
		std::string challengeLine;
		std::string loginReply;
		bool signsIn;
	} cases[] = {
		{ "a challenge line ending in a bare LF", "USR 2 TWN S lc=1033,id=507\n",
		        TicketReply("t=ok"), true },
		{ "a redirection target with a bare LF", "USR 2 TWN S lc=1033,id=507\r\n",
		        RedirectReply("{host}/x\nX-Injected: 1"), false },
	};
	AlertRecorder alerts;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		TlsTestServer server(ca.ServerCert(), ca.ServerKey());
		ASSERT_TRUE(server.IsValid());
		server.AddReply(ReplaceHost(NexusReply("{host}/login2.srf"), server.HostPort()));
		server.AddReply(ReplaceHost(c.loginReply, server.HostPort()));
		// A client that followed the broken target would get this ticket and sign in, and the
		// expected failure would not come.
		server.SetDefaultReply(TicketReply("t=after-injection"));
		TempConfig config(
		        "nexus_host = " + server.HostPort() + "\nca_file = " + ca.CaFile() + "\n");
		SessionAtPassport signIn;
		ASSERT_TRUE(signIn.Start());
		// Sent as it stands, because the line ending is what the first row tests.
		signIn.notification.Send(c.challengeLine);
		if (c.signsIn)
			EXPECT_TRUE(signIn.notification.Expect("USR 3 TWN S t=ok\r\n"));
		else
			EXPECT_TRUE(signIn.events->WaitFor(kAuthenticationFailed));

		std::vector<std::string> requests = server.Requests();
		// Both rows make the same two requests, to the nexus and to the login server. Stopping
		// here on another count also keeps requests[1] valid.
		ASSERT_EQ(requests.size(), 2u) << "nothing is sent after a target with a line break";
		const std::string& login = requests[1];
		// Looks at every LF in the request and requires a CR before it; the test for at > 0 keeps
		// the index valid if the first byte is an LF.
		for (size_t at = login.find('\n'); at != std::string::npos; at = login.find('\n', at + 1))
			EXPECT_TRUE(at > 0 && login[at - 1] == '\r') << "a bare LF at " << at;
		// The challenge's parameters follow a comma at the end of their header, with a proper line
		// ending and Host right behind. Both rows expect the same text, although one challenge
		// ended in LF alone.
		EXPECT_NE(login.find(",lc=1033,id=507\r\nHost: "), std::string::npos) << login;
	}
}

/*
 * Signs an MsnMainSession in against servers that live in the test process and checks the bytes it
 * sends, the events it posts and the store it fills. A ScriptedPeer plays the dispatch or
 * notification server: each test waits for a request with Expect before sending the answer, so the
 * client's order is checked along with its text. Passport is a TLS server with prepared replies,
 * or a peer that stays silent. Subscriptions come before the sign-in, since the tests wait on the
 * recorded events. The later tests cover a refused password, a connection closed halfway, a
 * session destroyed while busy and endless hand-overs.
 */
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <NetAddress.h>

#include "AlertRecorder.h"
#include "EventCodes.h"
#include "EventRecorder.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "NotificationTestSupport.h"
#include "ScriptedPeer.h"
#include "TestCa.h"
#include "TestSupport.h"
#include "TlsTestServer.h"

namespace {

const std::string kAccount = "user@example.com";
// The space and the comma reach the expected Authorization header below unescaped, although commas
// also separate that header's fields.
const std::string kPassword = "s3cret pass,word";
const std::string kChallenge
        = "lc=1033,id=507,tw=40,fs=1,ru=http%3A%2F%2Fmessenger%2Emsn%2Ecom,ct=1062764229,kpp=1,"
          "kv=5,ver=2.1.0173.1,tpf=43f8a4c8ed940c04e3740be46c4d1619";
const std::string kTicket
        = "t=53*1hAu8ADuD3TEwdXoOMi08sD*2!cMrntTwVMTjoB3p6stWTqzbkKZPVQzA5NOt19SLI60PY!b8K4YhC!"
          "Ooo5ug$$&p=5eKBBC!yBH6ex5mftp!a9DrSb0B3hU8aqAWpaPaoZVFEF";

} // namespace


TEST(SignIn, RunsFromTheDispatchServerToAFilledStoreByteForByte)
{
	const TestCa& ca = TestCa::Shared();
	ASSERT_TRUE(ca.IsValid());
	TlsTestServer passport(ca.ServerCert(), ca.ServerKey());
	ASSERT_TRUE(passport.IsValid());
	// The nexus reply names this same server as the login host, so both Passport requests arrive
	// here: the first asks for the login address, the second for the ticket.
	passport.AddReply(NexusReply(passport.HostPort() + "/login2.srf"));
	passport.AddReply(TicketReply(kTicket));

	ScriptedPeer dispatch;
	ScriptedPeer notification;
	// Must be in place before Connect(), which is given no address below and finds the dispatch
	// peer through these settings.
	TempConfig config(
	        "dispatch_host = 127.0.0.1\ndispatch_port = " + std::to_string(dispatch.Port())
	        + "\nnexus_host = " + passport.HostPort() + "\nca_file = " + ca.CaFile() + "\n");
	AlertRecorder alerts;

	MsnMainSession session;
	EventRecorder::Holder events = EventRecorder::Create();
	session.Subscribe(events.get());
	session.WatchLog(events.get());
	session.GetSessionData()->Subscribe(events.get());

	ASSERT_TRUE(session.Connect());
	ASSERT_TRUE(dispatch.Accept());
	session.Login(kAccount.c_str(), kPassword.c_str(), "HDN");
	ASSERT_TRUE(ExchangeVersions(dispatch, kAccount));
	// Carries id 2 because the client numbers its requests from VER 0. The count starts over on
	// the notification connection, where the challenge is again sent under id 2 and the client
	// goes on with USR 3, SYN 4 and CHG 5.
	dispatch.Send("XFR 2 NS " + notification.Address() + " 0 127.0.0.1:1863\r\n");
	EXPECT_TRUE(dispatch.WaitForClientClose());

	ASSERT_TRUE(notification.Accept());
	ASSERT_TRUE(ExchangeVersions(notification, kAccount));
	// The old receive thread has ended; only the new one reads.
	EXPECT_TRUE(WaitUntil([] { return CountThreads("NS_thread") == 1; }));
	notification.Send("USR 2 TWN S " + kChallenge + "\r\n");
	ASSERT_TRUE(notification.Expect("USR 3 TWN S " + kTicket + "\r\n"));
	notification.Send("USR 3 OK " + kAccount + " My%20Name 1 0\r\n");
	ASSERT_TRUE(notification.Expect("SYN 4 0\r\n"));
	// Announces two contacts and one group, matching the two LST lines and the one LSG line sent
	// further down.
	notification.Send("SYN 4 12 2 1\r\n");
	ASSERT_TRUE(notification.Expect("CHG 5 HDN 0\r\n"));
	// The number after each name is a sum of list bits: 11 is 1 + 2 + 8, so the friend is on FL,
	// AL and RL, while 2 puts the other contact on AL alone. That one therefore has an event but
	// no place in the group or the forward list.
	notification.Send("GTC A\r\nBLP BL\r\nLSG 0 Other%20Contacts 0\r\n"
	                  "LST friend@example.com Best%20Friend 11 0\r\n"
	                  "LST other@example.com Other 2\r\nCHG 5 HDN 0\r\n"
	                  "ILN 6 NLN friend@example.com Best%20Friend\r\n");
	// The ILN line is the last one sent, so its contact change tells that the lines before it have
	// been handled and the store can be compared.
	ASSERT_TRUE(events->WaitFor(kContactChanged));
	ASSERT_TRUE(events->Sync());

	const std::vector<std::string> requests = passport.Requests();
	ASSERT_EQ(requests.size(), 2u);
	EXPECT_EQ(requests[0], "GET /rdr/pprdr.asp HTTP/1.0\r\n\r\n");
	EXPECT_EQ(requests[1],
	        "GET /login2.srf HTTP/1.1\r\n"
	        "Authorization: Passport1.4 OrgVerb=GET,OrgURL=http%3A%2F%2Fmessenger%2Emsn%2Ecom,"
	        "sign-in="
	                + kAccount + ",pwd=" + kPassword + "," + kChallenge
	                + "\r\n"
	                  "Host: "
	                + passport.HostPort() + "\r\n\r\n");

	EXPECT_EQ(DescribeStore(session.GetSessionData()),
	        "nick=My Name account=user@example.com status=HDN policy=1 privacy=1"
	        " | g0 Other Contacts: friend@example.com"
	        " | fl: friend@example.com/Best Friend/NLN");
	// Compared as one string, so the order counts too: the list is reported synchronised after its
	// contacts, and the friend's presence comes last.
	EXPECT_EQ(DescribeEvents(events->Events()),
	        "MnCh MaCh Masf Mpol Mpri Mgrp MliC(friend@example.com:AL,RL,FL)"
	        " MliC(other@example.com:AL) Msyn MsCh Mctc(friend@example.com)");
	EXPECT_EQ(alerts.Count(), 0);

	// The ticket is masked in the log, the password is in no event at all.
	bool sawMaskedTicket = false;
	for (const std::string& line : LogLines(events->Events())) {
		EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
		EXPECT_EQ(line.find(kTicket), std::string::npos) << line;
		// The mask keeps the ticket's length, one asterisk for each character.
		if (line == "USR 3 TWN S " + std::string(kTicket.size(), '*') + "\r\n")
			sawMaskedTicket = true;
	}
	EXPECT_TRUE(sawMaskedTicket);
	for (const BMessage& event : events->Events()) {
		// Searching for the password's first part alone also finds a copy in which the space or
		// comma was escaped.
		for (const char* name : { "message", "Account", "account", "text" }) {
			const char* text = NULL;
			if (event.FindString(name, &text) == B_OK) {
				EXPECT_EQ(std::string(text).find("s3cret"), std::string::npos);
			}
		}
	}
}


TEST(SignIn, SignsInAgainOnTheSameObjectAfterAFailure)
{
	ScriptedPeer server;
	AlertRecorder alerts;
	MsnMainSession session;
	EventRecorder::Holder events = EventRecorder::Create();
	session.Subscribe(events.get());

	ASSERT_TRUE(LoginUpToPassport(session, server, kAccount, "wrong"));
	server.Send("911 2\r\n");
	ASSERT_TRUE(events->WaitFor(kAuthenticationFailed));
	EXPECT_TRUE(server.WaitForClientClose());

	ASSERT_TRUE(LoginUpToPassport(session, server, kAccount, "right"));
	// Id 2 again, as on the refused attempt: the new connection restarts the numbering even though
	// the session object is the same.
	server.Send("USR 2 OK " + kAccount + " Me 1 0\r\n");
	EXPECT_TRUE(server.Expect("SYN 3 0\r\n"));
	ASSERT_TRUE(events->WaitFor(kSignedIn));
	EXPECT_TRUE(WaitUntil([] { return CountThreads("NS_thread") == 1; }));
	EXPECT_EQ(events->Count(kAuthenticationFailed), 1);
}


TEST(SignIn, ServerClosingMidSyncIsALostConnection)
{
	ScriptedPeer server;
	AlertRecorder alerts;
	MsnMainSession session;
	EventRecorder::Holder events = EventRecorder::Create();
	session.Subscribe(events.get());

	ASSERT_TRUE(LoginUpToPassport(session, server, kAccount, "pw"));
	server.Send("USR 2 OK " + kAccount + " Me 1 0\r\n");
	ASSERT_TRUE(server.Expect("SYN 3 0\r\n"));
	// Three contacts are announced and one is listed, so the close leaves the synchronisation two
	// contacts short.
	server.Send("SYN 3 5 3 1\r\nLSG 0 Friends 0\r\nLST a@example.com A 1 0\r\n");
	server.Close();
	ASSERT_TRUE(events->WaitFor(kConnectionLost));
	EXPECT_EQ(events->Count(kAuthenticationFailed), 0);
	EXPECT_TRUE(WaitUntil([] { return CountThreads("NS_thread") == 0; }));
}


TEST(SignIn, DestroyingTheSessionEndsAPassportRequestInProgress)
{
	// A nexus that accepts the connection and never answers the handshake.
	ScriptedPeer silentNexus;
	ScriptedPeer server;
	TempConfig config("nexus_host = 127.0.0.1:" + std::to_string(silentNexus.Port()) + "\n");
	AlertRecorder alerts;
	// Declared outside the block so that it outlives the session and can still be read once the
	// destructor has run.
	EventRecorder::Holder events = EventRecorder::Create();
	{
		MsnMainSession session;
		session.Subscribe(events.get());
		ASSERT_TRUE(LoginUpToPassport(session, server, kAccount, "pw"));
		server.Send("USR 2 TWN S " + kChallenge + "\r\n");
		// Waiting for the nexus connection makes sure the Passport request is under way when the
		// block ends; otherwise the session could be destroyed before it began.
		ASSERT_TRUE(silentNexus.Accept());
	}
	EXPECT_TRUE(WaitUntil([] { return CountThreads("NS_thread") == 0; }));
	ASSERT_TRUE(events->Sync());
	EXPECT_EQ(events->Count(kAuthenticationFailed), 0);
}


// A server that hands the client on for ever: ten hand-overs are followed,
// the eleventh ends the sign-in as a lost connection (no connection).
TEST(SignIn, HandOversToAnotherServerEndAfterTen)
{
	ScriptedPeer server;
	MsnMainSession session;
	EventRecorder::Holder events = EventRecorder::Create();
	session.Subscribe(events.get());
	const std::string address = "127.0.0.1:" + std::to_string(server.Port());
	ASSERT_TRUE(session.Connect(BNetAddress("127.0.0.1", server.Port())));
	session.Login(kAccount.c_str(), "pw", "NLN");
	// With a bound of ten, i runs from 0 to 10: the first connection and ten followed hand-overs
	// make eleven accepts, and the XFR sent at i = 10 is the one not followed.
	for (int i = 0; i <= MsnMainSession::kMaxServerRedirections; i++) {
		SCOPED_TRACE(i);
		ASSERT_TRUE(server.Accept());
		ASSERT_TRUE(server.Expect("VER 0 MSNP8 CVR0\r\n"));
		server.Send("XFR 0 NS " + address + " 0 " + address + "\r\n");
	}
	ASSERT_TRUE(events->WaitFor(kConnectionLost));
	EXPECT_FALSE(server.Accept(300));
}

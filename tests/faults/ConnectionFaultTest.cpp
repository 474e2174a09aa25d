#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <NetAddress.h>

#include "AlertRecorder.h"
#include "EventCodes.h"
#include "EventRecorder.h"
#include "FaultSupport.h"
#include "MsnChatSession.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "ScriptedPeer.h"
#include "TestCa.h"
#include "TempConfig.h"
#include "TlsTestServer.h"

namespace {

const char* kMe = "me@example.com";
const std::string kFriend = "friend@example.com";


// Connects session to peer and logs in; the server has seen VER and may send
// anything next.
::testing::AssertionResult
StartNotification(MsnMainSession& session, ScriptedPeer& peer)
{
	if (!session.Connect(BNetAddress("127.0.0.1", peer.Port())) || !peer.Accept())
		return ::testing::AssertionFailure() << "no connection to the notification server";
	session.Login(kMe, "pw", "NLN");
	return peer.Expect("VER 0 MSNP8 CVR0\r\n");
}


// The notification session's hand-over of a switchboard to session, played
// by the test, up to the switchboard's confirmation.
::testing::AssertionResult
StartSwitchboard(MsnChatSession& session, ScriptedPeer& peer)
{
	session.PrepareForSwitchboard();
	if (!session.Connect(BNetAddress("127.0.0.1", peer.Port())) || !peer.Accept())
		return ::testing::AssertionFailure() << "no connection to the switchboard";
	session.Login(kMe, "17262740.1050826919.32308");
	::testing::AssertionResult result
	        = peer.Expect(std::string("USR 0 ") + kMe + " 17262740.1050826919.32308\r\n");
	if (!result)
		return result;
	peer.Send(std::string("USR 0 OK ") + kMe + " Me\r\n");
	return peer.Expect("CAL 1 " + kFriend + "\r\n");
}


std::string
Status(MsnMainSession& session)
{
	return session.GetSessionData()->GetStatus().String();
}

} // namespace


// The server goes away in the middle of a line or of a payload: what came
// whole before is in the store, the torn message is dropped, the loss is
// reported once and the receive thread ends.
TEST(Faults, NotificationServerClosesMidLineOrMidPayload)
{
	const std::string before = "LST bob@example.com Bob 11 0\r\nCHG 7 AWY 0\r\n";
	struct Case {
		const char* name;
		std::string torn;
	} cases[] = {
		{ "mid-line", "ILN 8 BSY bob@example.com Bo" },
		{ "mid-payload", "MSG Hotmail Hotmail 120\r\nMIME-Version: 1.0\r\nContent-Type: te" },
		{ "after the command word", "ILN" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		ScriptedPeer peer;
		EventRecorder::Holder events = EventRecorder::Create();
		int threads = CountThreads();
		{
			MsnMainSession session;
			session.Subscribe(events.get());
			ASSERT_TRUE(StartNotification(session, peer));
			peer.Send(before + c.torn);
			peer.Close();
			ASSERT_TRUE(events->WaitFor(kConnectionLost));
			ASSERT_TRUE(events->Sync());
			EXPECT_EQ(events->Count(kConnectionLost), 1);
			EXPECT_EQ(Status(session), "AWY");
			EXPECT_EQ(DescribeForwardList(session.GetSessionData()), "bob@example.com/Bob/FLN");
		}
		EXPECT_TRUE(ThreadsBackTo(threads));
	}
}


// A switchboard that goes away in the middle of an incoming message: nothing
// half-read is shown, and the text the user typed before anyone joined comes
// back as undeliverable instead of vanishing.
TEST(Faults, SwitchboardClosesMidPayload)
{
	AlertRecorder alerts;
	ScriptedPeer peer;
	EventRecorder::Holder events = EventRecorder::Create();
	int threads = CountThreads();
	{
		MsnChatSession session(kFriend.c_str(), "Friend", NULL);
		session.Subscribe(events.get());
		session.Invite(kFriend.c_str());
		session.SendMessage("typed early");
		ASSERT_TRUE(StartSwitchboard(session, peer));
		peer.Send(
		        "MSG " + kFriend + " Friend 140\r\nMIME-Version: 1.0\r\nContent-Type: text/plain");
		peer.Close();
		ASSERT_TRUE(events->WaitFor(kConnectionLost));
		ASSERT_TRUE(events->Sync());
		EXPECT_EQ(EventCodes(events->Events()), "Mund Mcls");
		EXPECT_STREQ(events->Events(kMessageUndeliverable)[0].FindString("text"), "typed early");
		EXPECT_FALSE(session.IsConnected());
		EXPECT_EQ(session.CountQueuedMessages(), 0);
	}
	EXPECT_TRUE(ThreadsBackTo(threads));
}


// A server that refuses the connection, and one whose name does not resolve:
// connecting fails at once, and a switchboard handed over at such an address
// returns the text waiting for it as undeliverable while the notification
// session carries on.
TEST(Faults, ConnectionRefusedAndHostNotResolved)
{
	RefusingPort refusing;
	ASSERT_NE(refusing.Port(), 0);
	struct Case {
		const char* name;
		std::string host;
		int port;
	} cases[] = {
		{ "refused", "127.0.0.1", refusing.Port() },
		{ "not resolved", "no-such-host.invalid", 1863 },
	};
	AlertRecorder alerts;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		std::string address = c.host + ":" + std::to_string(c.port);
		ScriptedPeer notification;
		EventRecorder::Holder events = EventRecorder::Create();
		EventRecorder::Holder chatEvents = EventRecorder::Create();
		int threads = CountThreads();
		{
			MsnMainSession session;
			EXPECT_FALSE(session.Connect(BNetAddress(c.host.c_str(), uint16(c.port))));

			session.Subscribe(events.get());
			ASSERT_TRUE(StartNotification(session, notification));
			MsnChatSession* chat = new MsnChatSession(kFriend.c_str(), "Friend", &session);
			chat->Subscribe(chatEvents.get());
			chat->SendMessage("hello");
			// The client answers VER with CVR first; the request follows.
			std::string line = notification.ReadLine();
			while (!line.empty() && line.rfind("XFR ", 0) != 0)
				line = notification.ReadLine();
			ASSERT_EQ(line.substr(line.size() - 5), " SB\r\n");
			std::string id = line.substr(4, line.find(' ', 4) - 4);
			notification.Send("XFR " + id + " SB " + address + " CKI 17262740.1050826919\r\n");

			ASSERT_TRUE(chatEvents->WaitFor(kMessageUndeliverable));
			EXPECT_STREQ(chatEvents->Events(kMessageUndeliverable)[0].FindString("text"), "hello");
			EXPECT_FALSE(chat->IsConnected());

			notification.Send("CHG 9 AWY 0\r\n");
			EXPECT_TRUE(WaitUntil([&] { return Status(session) == "AWY"; }));
			ASSERT_TRUE(events->Sync());
			EXPECT_EQ(events->Count(kConnectionLost), 0);
		}
		EXPECT_TRUE(ThreadsBackTo(threads));
	}
}


// The Passport exchange against peers it must not trust or cannot use: an
// untrusted certificate, another host's certificate, a peer that accepts and
// never answers (the timeout from the settings, shortened), one that answers
// the handshake with plain text, one that speaks TLS but sends garbage, one
// that closes without a word. Each fails the sign-in, ends the connection and
// leaves no thread behind. (The Passport tests show what the exchange sent.)
TEST(Faults, PassportPeersThatCannotBeUsedFailTheSignIn)
{
	const TestCa& ca = TestCa::Shared();
	ASSERT_TRUE(ca.IsValid());
	enum Kind { kUntrusted, kOtherHost, kSilent, kPlainText, kTlsGarbage, kTlsSilentClose };
	struct Case {
		const char* name;
		Kind kind;
	} cases[] = {
		{ "certificate from an untrusted CA", kUntrusted },
		{ "certificate for another host", kOtherHost },
		{ "a peer that never answers", kSilent },
		{ "plain text instead of a handshake", kPlainText },
		{ "garbage over TLS", kTlsGarbage },
		{ "closed over TLS without a word", kTlsSilentClose },
	};
	AlertRecorder alerts;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		ScriptedPeer plain;
		std::string cert = c.kind == kUntrusted ? ca.UntrustedCert()
		        : c.kind == kOtherHost          ? ca.OtherHostCert()
		                                        : ca.ServerCert();
		std::string key = c.kind == kUntrusted ? ca.UntrustedKey()
		        : c.kind == kOtherHost         ? ca.OtherHostKey()
		                                       : ca.ServerKey();
		TlsTestServer tls(cert, key);
		ASSERT_TRUE(tls.IsValid());
		if (c.kind == kTlsGarbage)
			tls.SetDefaultReply(std::string("\x00\xff\x16\x03 DALogin\r\nfrom-PP='\r\n\r\n", 28));
		bool plainPeer = c.kind == kSilent || c.kind == kPlainText;
		std::string nexus = plainPeer ? plain.Address() : tls.HostPort();
		TempConfig config("nexus_host = " + nexus + "\nca_file = " + ca.CaFile()
		        + "\npassport_timeout = 1\n");

		ScriptedPeer notification;
		EventRecorder::Holder events = EventRecorder::Create();
		int threads = CountThreads();
		{
			MsnMainSession session;
			session.Subscribe(events.get());
			ASSERT_TRUE(StartNotification(session, notification));
			notification.Send("USR 2 TWN S lc=1033,id=507,tw=40\r\n");
			if (plainPeer) {
				ASSERT_TRUE(plain.Accept());
			}
			if (c.kind == kPlainText) {
				plain.Send("HTTP/1.0 200 OK\r\n\r\nthis is no TLS server\r\n");
				plain.Close();
			}
			ASSERT_TRUE(events->WaitFor(kAuthenticationFailed));
			EXPECT_TRUE(notification.WaitForClientClose());
			ASSERT_TRUE(events->Sync());
			EXPECT_EQ(events->Count(kSignedIn), 0);
			EXPECT_EQ(events->Count(kConnectionLost), 0);
		}
		EXPECT_TRUE(ThreadsBackTo(threads));
		if (c.kind == kUntrusted || c.kind == kOtherHost) {
			EXPECT_TRUE(tls.Requests().empty());
		}
	}
}


// A frame longer than the bound ends the connection as lost at once: the
// session does not wait for the payload or allocate it.
TEST(Faults, FrameBeyondTheBoundEndsTheConnection)
{
	struct Case {
		const char* name;
		std::string frame;
		bool chat;
	} cases[] = {
		{ "MSG length one past the bound", "MSG Hotmail Hotmail 65537\r\n", false },
		{ "MSG length beyond any integer", "MSG Hotmail Hotmail 99999999999999999999999\r\n",
		        false },
		{ "line without an end", std::string(70000, 'A'), false },
		{ "switchboard MSG beyond the bound", "MSG " + kFriend + " Friend 1000000\r\n", true },
	};
	AlertRecorder alerts;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		ScriptedPeer peer;
		EventRecorder::Holder events = EventRecorder::Create();
		int threads = CountThreads();
		if (!c.chat) {
			MsnMainSession session;
			session.Subscribe(events.get());
			ASSERT_TRUE(StartNotification(session, peer));
			peer.Send("CHG 7 AWY 0\r\n" + c.frame);
			ASSERT_TRUE(events->WaitFor(kConnectionLost));
			EXPECT_TRUE(peer.WaitForClientClose());
			EXPECT_EQ(Status(session), "AWY");
		} else {
			MsnChatSession session(kFriend.c_str(), "Friend", NULL);
			session.Subscribe(events.get());
			session.Invite(kFriend.c_str());
			session.SendMessage("typed early");
			ASSERT_TRUE(StartSwitchboard(session, peer));
			peer.Send(c.frame);
			ASSERT_TRUE(events->WaitFor(kMessageUndeliverable));
			EXPECT_TRUE(peer.WaitForClientClose());
			ASSERT_TRUE(events->Sync());
			EXPECT_EQ(events->Count(kTextMessageReceived), 0);
		}
		EXPECT_TRUE(ThreadsBackTo(threads));
	}
}

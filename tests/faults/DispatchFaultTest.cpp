#include <set>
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
#include "TempConfig.h"

namespace {

const char* kMe = "me@example.com";
const std::string kFriend = "friend@example.com";

// What a line leaves behind: the session reads on, or it has ended its
// connection (and says so where that is its way).
enum Outcome { kReadsOn, kEnds };

struct Row {
	std::string line;
	Outcome outcome;
};

} // namespace


// Every command word the notification dispatcher knows, bare and with only a
// transaction id: none crashes or hangs, and each either lets the session
// read the next line or ends the connection (the sign-in failures, and a
// hand-over to no server).
TEST(Faults, NotificationCommandsWithMissingFields)
{
	RefusingPort refusing;
	ASSERT_NE(refusing.Port(), 0);
	TempConfig config("nexus_host = " + refusing.Address() + "\npassport_timeout = 30\n");
	std::vector<Row> rows;
	// The sign-in refusals end the connection; every other word reads on.
	const std::set<std::string> ending = { "731", "911", "923", "924" };
	std::vector<BString> words = MsnMainSession::CommandWords();
	ASSERT_GT(words.size(), 20u);
	for (const BString& known : words) {
		std::string word(known.String());
		Outcome outcome = ending.count(word) > 0 ? kEnds : kReadsOn;
		rows.push_back({ word + "\r\n", outcome });
		rows.push_back({ word + " 1\r\n", outcome });
	}
	rows.push_back({ "XFR 1 SB\r\n", kReadsOn });
	rows.push_back({ "USR 1 OK\r\n", kReadsOn });
	rows.push_back({ "XFR 1 NS\r\n", kEnds });
	rows.push_back({ "USR 1 TWN\r\n", kEnds });
	rows.push_back({ "USR 1 TWN S\r\n", kEnds });

	AlertRecorder alerts;
	for (const Row& row : rows) {
		SCOPED_TRACE(row.line);
		ScriptedPeer peer;
		EventRecorder::Holder events = EventRecorder::Create();
		int threads = CountThreads();
		{
			MsnMainSession session;
			session.Subscribe(events.get());
			ASSERT_TRUE(session.Connect(BNetAddress("127.0.0.1", peer.Port())));
			ASSERT_TRUE(peer.Accept());
			session.Login(kMe, "pw", "HDN");
			peer.Send(row.line + "CHG 99 AWY 0\r\n");
			if (row.outcome == kReadsOn) {
				EXPECT_TRUE(
				        WaitUntil([&] { return session.GetSessionData()->GetStatus() == "AWY"; }));
			} else {
				EXPECT_TRUE(peer.WaitForClientClose());
			}
		}
		EXPECT_TRUE(ThreadsBackTo(threads));
	}
}


// The same for the switchboard's words, on a conversation with the friend
// present: the session reads on, or it leaves the conversation (the last
// participant gone, an invitation refused) with the text still waiting
// reported, never dropped.
TEST(Faults, SwitchboardCommandsWithMissingFields)
{
	std::vector<Row> rows;
	for (const char* word : { "IRO", "ANS", "MSG", "USR", "CAL", "JOI", "215" }) {
		rows.push_back({ std::string(word) + "\r\n", kReadsOn });
		rows.push_back({ std::string(word) + " 2\r\n", kReadsOn });
	}
	// The refusal of the first invitation (id 1): the user invited himself.
	rows.push_back({ "215 1\r\n", kEnds });
	for (const char* word : { "BYE", "217" }) {
		rows.push_back({ std::string(word) + "\r\n", kEnds });
		rows.push_back({ std::string(word) + " 1\r\n", kEnds });
	}

	AlertRecorder alerts;
	for (const Row& row : rows) {
		SCOPED_TRACE(row.line);
		ScriptedPeer peer;
		EventRecorder::Holder events = EventRecorder::Create();
		int threads = CountThreads();
		{
			MsnChatSession session(kFriend.c_str(), "Friend", NULL);
			session.Subscribe(events.get());
			session.Invite(kFriend.c_str());
			session.PrepareForSwitchboard();
			ASSERT_TRUE(session.Connect(BNetAddress("127.0.0.1", peer.Port())));
			ASSERT_TRUE(peer.Accept());
			session.Login(kMe, "17262740.1050826919.32308");
			peer.Send(std::string("USR 0 OK ") + kMe + " Me\r\nJOI " + kFriend + " Friend\r\n");
			ASSERT_TRUE(events->WaitFor(kParticipantJoined));
			peer.Send(row.line + "JOI sentinel@example.com Sentinel\r\n");
			if (row.outcome == kReadsOn) {
				ASSERT_TRUE(WaitUntil([&] {
					std::vector<BMessage> joined = events->Events(kParticipantJoined);
					return BString(joined.back().FindString("account")) == "sentinel@example.com";
				}));
				EXPECT_TRUE(session.IsConnected());
			} else {
				EXPECT_TRUE(peer.WaitForClientClose());
				EXPECT_TRUE(WaitUntil([&] { return !session.IsConnected(); }));
				// A text typed now waits for the next switchboard.
				session.SendMessage("after the end");
				EXPECT_EQ(session.CountQueuedMessages(), 1);
			}
		}
		EXPECT_TRUE(ThreadsBackTo(threads));
	}
}


// A flood of presence lines on the notification connection while a chat
// session sends: every text reaches the switchboard once and in order, and
// the store ends with the last presence of every contact.
TEST(Faults, PresenceFloodWhileAChatSessionSends)
{
	const int kContacts = 50;
	const int kPresenceLines = 20000;
	const int kTexts = 200;
	const char* statuses[] = { "NLN", "AWY", "BSY", "IDL", "BRB", "PHN", "LUN" };

	AlertRecorder alerts;
	ScriptedPeer notification;
	ScriptedPeer switchboard;
	EventRecorder::Holder storeEvents = EventRecorder::Create();
	int threads = CountThreads();
	{
		MsnMainSession session;
		session.GetSessionData()->Subscribe(storeEvents.get());
		ASSERT_TRUE(session.Connect(BNetAddress("127.0.0.1", notification.Port())));
		ASSERT_TRUE(notification.Accept());
		session.Login(kMe, "pw", "NLN");

		std::string lists;
		std::vector<std::string> last(kContacts, "FLN");
		for (int i = 0; i < kContacts; i++)
			lists += "LST c" + std::to_string(i) + "@example.com C" + std::to_string(i)
			        + " 11 0\r\n";
		std::string flood;
		for (int n = 0; n < kPresenceLines; n++) {
			int contact = (n * 7) % kContacts;
			std::string account = "c" + std::to_string(contact) + "@example.com";
			if (n % 5 == 4) {
				flood += "FLN " + account + "\r\n";
				last[contact] = "FLN";
			} else {
				const char* status = statuses[n % 7];
				flood += std::string("NLN ") + status + " " + account + " C"
				        + std::to_string(contact) + "\r\n";
				last[contact] = status;
			}
		}
		flood += "CHG 99 BSY 0\r\n";

		MsnChatSession* chat = new MsnChatSession(kFriend.c_str(), "Friend", &session);
		chat->Invite(kFriend.c_str());
		chat->PrepareForSwitchboard();
		ASSERT_TRUE(chat->Connect(BNetAddress("127.0.0.1", switchboard.Port())));
		ASSERT_TRUE(switchboard.Accept());
		chat->Login(kMe, "17262740.1050826919.32308");
		switchboard.Send(std::string("USR 0 OK ") + kMe + " Me\r\nJOI " + kFriend + " Friend\r\n");
		ASSERT_TRUE(WaitUntil([&] { return chat->IsConnected() && chat->GetNbContacts() == 1; }));

		notification.Send(lists);
		std::thread flooder([&] { notification.Send(flood); });
		std::thread typist([&] {
			for (int i = 0; i < kTexts; i++)
				chat->SendMessage(BString("text ") << i);
		});
		std::vector<std::string> received;
		// The switchboard's first lines are the session's USR and CAL.
		switchboard.ReadLine();
		switchboard.ReadLine();
		for (int i = 0; i < kTexts; i++)
			received.push_back(ReadTextMessage(switchboard));
		typist.join();
		flooder.join();

		for (int i = 0; i < kTexts; i++)
			ASSERT_EQ(received[i], "text " + std::to_string(i));
		ASSERT_TRUE(WaitUntil([&] { return session.GetSessionData()->GetStatus() == "BSY"; }));
		std::string expected;
		for (int i = 0; i < kContacts; i++) {
			if (!expected.empty())
				expected += " ";
			expected += "c" + std::to_string(i) + "@example.com/C" + std::to_string(i) + "/"
			        + last[i];
		}
		EXPECT_EQ(DescribeForwardList(session.GetSessionData()), expected);
	}
	EXPECT_TRUE(ThreadsBackTo(threads));
}

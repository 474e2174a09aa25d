#include <string>

#include <gtest/gtest.h>

#include <NetAddress.h>

#include "AlertRecorder.h"
#include "Contact.h"
#include "EventCodes.h"
#include "EventRecorder.h"
#include "Group.h"
#include "MsnChatSession.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "NotificationTestSupport.h"
#include "Reconnector.h"
#include "ScriptedPeer.h"
#include "TestSupport.h"

namespace {

const std::string kAccount = "user@example.com";

// The dispatch server is the scripted peer, so a new sign-in comes back to it.
std::string
Config(const ScriptedPeer& peer, int pingInterval = 60)
{
	return "dispatch_host = 127.0.0.1\ndispatch_port = " + std::to_string(peer.Port())
	        + "\nping_interval = " + std::to_string(pingInterval) + "\n";
}


// The server's side of a sign-in that skips Passport, from the USR TWN I
// answer on; ids as the client numbers them from VER 0.
::testing::AssertionResult
FinishSignIn(
        ScriptedPeer& peer, const std::string& status, const std::string& lists = "SYN 3 1 0 0\r\n")
{
	peer.Send("USR 2 OK " + kAccount + " Me 1 0\r\n");
	if (::testing::AssertionResult r = peer.Expect("SYN 3 0\r\n"); !r)
		return r;
	peer.Send(lists);
	if (::testing::AssertionResult r = peer.Expect("CHG 4 " + status + " 0\r\n"); !r)
		return r;
	peer.Send("CHG 4 " + status + " 0\r\n");
	return ::testing::AssertionSuccess();
}


// A session signed in through peer with a Reconnector watching it.
class Reconnection : public testing::Test {
protected:
	void SignIn(const char* status, const std::string& lists = "SYN 3 1 0 0\r\n")
	{
		session.Subscribe(events.get());
		session.GetSessionData()->Subscribe(events.get());
		reconnector = new Reconnector(&session);
		reconnector->Run();
		ASSERT_TRUE(LoginUpToPassport(session, peer, kAccount, "pw", status));
		ASSERT_TRUE(FinishSignIn(peer, status, lists));
		ASSERT_TRUE(events->WaitFor(kStatusChanged));
	}

	void TearDown() override
	{
		if (reconnector != NULL) {
			reconnector->Stop();
			if (reconnector->Lock())
				reconnector->Quit();
		}
	}

	ScriptedPeer peer;
	AlertRecorder alerts;
	MsnMainSession session;
	EventRecorder::Holder events = EventRecorder::Create();
	Reconnector* reconnector = NULL;
};

} // namespace


TEST(ReconnectionDelay, DoublesWithinItsJitterUpToTheCap)
{
	struct Case {
		int32 attempt;
		int32 cap;
		double fraction;
		bigtime_t expected;
	} cases[] = {
		{ 1, 300, 0.5, 1000000 },
		{ 1, 300, 0.0, 800000 },
		{ 1, 300, 0.999999, 1199999 },
		{ 2, 300, 0.5, 2000000 },
		{ 4, 300, 0.5, 8000000 },
		{ 9, 300, 0.5, 256000000 },
		{ 10, 300, 0.5, 300000000 },
		{ 10, 300, 0.0, 300000000 },
		{ 1000, 300, 0.0, 300000000 },
		{ 3, 2, 0.5, 2000000 },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.attempt);
		EXPECT_NEAR(
		        double(Reconnector::Delay(c.attempt, c.cap, c.fraction)), double(c.expected), 1.0);
	}
}


// The contact list window asks whether a lost connection will be repaired
// when it takes up the loss, which under load can be before the reconnector's
// looper has taken up the sign-in that came first.
TEST_F(Reconnection, IsKnownToRepairBeforeItsLooperTookUpTheSignIn)
{
	TempConfig config(Config(peer));
	session.Subscribe(events.get());
	session.GetSessionData()->Subscribe(events.get());
	reconnector = new Reconnector(&session);
	reconnector->Run();
	ASSERT_TRUE(reconnector->Lock()); // its looper takes up nothing meanwhile
	EXPECT_FALSE(reconnector->WillRepair());
	ASSERT_TRUE(LoginUpToPassport(session, peer, kAccount, "pw", "NLN"));
	ASSERT_TRUE(FinishSignIn(peer, "NLN"));
	ASSERT_TRUE(events->WaitFor(kStatusChanged));
	EXPECT_TRUE(reconnector->WillRepair());
	reconnector->Unlock();
}


TEST_F(Reconnection, AClosedConnectionSignsInAgainWithTheStatusAndNicknameTheUserHad)
{
	TempConfig config(Config(peer));
	SignIn("NLN");
	// The user goes Hidden and renames himself; the server confirms both.
	session.ChangeStatus("HDN");
	ASSERT_TRUE(peer.Expect("CHG 5 HDN 0\r\n"));
	peer.Send("CHG 5 HDN 0\r\n");
	session.ChangeNickname("New Name");
	ASSERT_TRUE(peer.Expect("REA 6 " + kAccount + " New%20Name\r\n"));
	peer.Send("REA 6 12 " + kAccount + " New%20Name\r\n");
	ASSERT_TRUE(WaitUntil([&] { return session.GetSessionData()->GetNickname() == "New Name"; }));

	peer.Close();
	ASSERT_TRUE(events->WaitFor(kConnectionLost));
	ASSERT_TRUE(peer.Accept());
	ASSERT_TRUE(ExchangeVersions(peer, kAccount));
	// The server kept the old nickname: the client puts the user's back.
	peer.Send("USR 2 OK " + kAccount + " Me 1 0\r\n");
	ASSERT_TRUE(peer.Expect("SYN 3 0\r\n"));
	ASSERT_TRUE(peer.Expect("REA 4 " + kAccount + " New%20Name\r\n"));
	peer.Send("SYN 3 1 0 0\r\n");
	ASSERT_TRUE(peer.Expect("CHG 5 HDN 0\r\n"));
	ASSERT_TRUE(events->WaitFor(kReconnected));

	std::vector<BMessage> attempts = events->Events(kReconnecting);
	ASSERT_EQ(attempts.size(), 1u);
	EXPECT_EQ(attempts[0].GetInt32("attempt", 0), 1);
	EXPECT_GE(attempts[0].GetInt32("delay", -1), 800);
	EXPECT_LE(attempts[0].GetInt32("delay", -1), 1200);
	EXPECT_EQ(alerts.Count(), 0);
}


TEST_F(Reconnection, ASilentServerIsPingedThenGivenUpAndSignedInAgain)
{
	TempConfig config(Config(peer, 5));
	SignIn("BSY");
	// Nothing from the server for the interval: PNG, then nothing again.
	EXPECT_EQ(peer.ReadLine(), "PNG\r\n");
	peer.Send("QNG 50\r\n");
	EXPECT_EQ(peer.ReadLine(), "PNG\r\n");
	ASSERT_TRUE(events->WaitFor(kConnectionLost));
	EXPECT_TRUE(peer.WaitForClientClose());

	ASSERT_TRUE(peer.Accept());
	ASSERT_TRUE(ExchangeVersions(peer, kAccount));
	ASSERT_TRUE(FinishSignIn(peer, "BSY"));
	ASSERT_TRUE(events->WaitFor(kReconnected));
	// The answer to the ping is no error and no alert.
	EXPECT_EQ(alerts.Count(), 0);
	EXPECT_EQ(events->Count(kConnectionLost), 1);
}


TEST_F(Reconnection, AnAnswerThatRulesOutSuccessEndsTheAttempts)
{
	struct Case {
		const char* name;
		const char* lines;
	} cases[] = {
		{ "signed in elsewhere", "OUT OTH\r\n" },
		{ "authentication failed", "911 7\r\n" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		ScriptedPeer server;
		TempConfig config(Config(server));
		MsnMainSession main;
		EventRecorder::Holder recorded = EventRecorder::Create();
		main.Subscribe(recorded.get());
		main.GetSessionData()->Subscribe(recorded.get());
		Reconnector* watcher = new Reconnector(&main);
		watcher->Run();
		ASSERT_TRUE(LoginUpToPassport(main, server, kAccount, "pw", "NLN"));
		ASSERT_TRUE(FinishSignIn(server, "NLN"));
		ASSERT_TRUE(recorded->WaitFor(kStatusChanged));

		server.Send(c.lines);
		server.Close();
		// Whatever the client makes of it, it does not come back.
		EXPECT_FALSE(server.Accept(3000));
		EXPECT_EQ(recorded->Count(kReconnecting), 0);
		watcher->Stop();
		if (watcher->Lock())
			watcher->Quit();
	}
}


TEST_F(Reconnection, StoppingDuringTheWaitMakesNoFurtherConnection)
{
	TempConfig config(Config(peer));
	SignIn("NLN");
	peer.Close();
	ASSERT_TRUE(events->WaitFor(kReconnecting));
	reconnector->Stop();
	session.Logout();
	EXPECT_FALSE(peer.Accept(2500));
}


TEST_F(Reconnection, ATextTypedWhileDownGoesOutOnceAfterTheNewSignIn)
{
	TempConfig config(Config(peer));
	SignIn("NLN");
	peer.Close();
	ASSERT_TRUE(events->WaitFor(kReconnecting));
	// The owner deletes the chat session.
	MsnChatSession* chat = new MsnChatSession("friend@example.com", "Friend", &session);
	EventRecorder::Holder chatEvents = EventRecorder::Create("chat events");
	chat->Subscribe(chatEvents.get());
	chat->SendMessage("typed while down");

	ASSERT_TRUE(peer.Accept());
	ASSERT_TRUE(ExchangeVersions(peer, kAccount));
	peer.Send("USR 2 OK " + kAccount + " Me 1 0\r\n");
	ASSERT_TRUE(peer.Expect("SYN 3 0\r\n"));
	// The request written on the dead connection is made again on this one.
	ASSERT_TRUE(peer.Expect("XFR 4 SB\r\n"));
	ScriptedPeer switchboard;
	peer.Send("XFR 4 SB " + switchboard.Address() + " CKI 1234.5678\r\n");
	ASSERT_TRUE(switchboard.Accept());
	ASSERT_TRUE(switchboard.Expect("USR 0 " + kAccount + " 1234.5678\r\n"));
	switchboard.Send("USR 0 OK " + kAccount + " Me\r\n");
	ASSERT_TRUE(switchboard.Expect("CAL 1 friend@example.com\r\n"));
	switchboard.Send("CAL 1 RINGING 11752013\r\nJOI friend@example.com Friend\r\n");
	std::string text = "typed while down";
	ASSERT_TRUE(switchboard.Expect("MSG 2 U "
	        + std::to_string(MsnChatSession::kMessageHeaderLength + text.size()) + "\r\n"
	        + MsnChatSession::kMessageHeader + text));
	// Exactly once: nothing more comes, and nothing was reported undeliverable.
	EXPECT_EQ(switchboard.ReadLine(1000), "");
	EXPECT_EQ(chatEvents->Count(kMessageUndeliverable), 0);
}


// What the server dropped while the client was away goes from the store: a
// contact, a list entry, a group, a membership; a renamed group and a moved
// contact follow the server.
TEST_F(Reconnection, TheNewSignInsListsReplaceTheOldOnes)
{
	TempConfig config(Config(peer));
	SignIn("NLN",
	        "SYN 3 1 4 3\r\nLSG 0 Other%20Contacts 0\r\nLSG 1 Friends 0\r\nLSG 2 Work 0\r\n"
	        "LST a@x.com A 3 1\r\nLST b@x.com B 1 1,2\r\nLST c@x.com C 1 2\r\n"
	        "LST d@x.com D 8\r\n");
	ASSERT_TRUE(events->WaitFor(kListSynchronised));
	MsnMainSessionData* store = session.GetSessionData();
	Contact* c = store->FindContact("c@x.com");
	ASSERT_NE(c, nullptr);

	peer.Close();
	ASSERT_TRUE(events->WaitFor(kConnectionLost));
	ASSERT_TRUE(peer.Accept());
	ASSERT_TRUE(ExchangeVersions(peer, kAccount));
	size_t before = events->Events().size();
	ASSERT_TRUE(FinishSignIn(peer, "NLN",
	        "SYN 3 2 3 2\r\nLSG 0 Other%20Contacts 0\r\nLSG 1 Pals 0\r\n"
	        "LST a@x.com A 1 0\r\nLST b@x.com Bee 1 1\r\nLST e@x.com E 1 1\r\n"));
	ASSERT_TRUE(WaitUntil([&] { return events->Count(kListSynchronised) == 2; }));

	EXPECT_EQ(DescribeStore(store),
	        "nick=Me account=user@example.com status=NLN policy=0 privacy=0"
	        " | g0 Other Contacts: a@x.com | g1 Pals: b@x.com e@x.com"
	        " | fl: a@x.com/A/FLN b@x.com/Bee/FLN e@x.com/E/FLN");
	EXPECT_FALSE(store->Allowed("a@x.com"));
	EXPECT_EQ(store->FindContact("c@x.com"), nullptr);
	EXPECT_EQ(store->FindGroupByIndex(2), nullptr);
	// Every change has its event, so the view follows; the list is
	// synchronised only once they are out.
	std::vector<BMessage> all = events->Events();
	std::vector<BMessage> after(all.begin() + before, all.end());
	std::string described = DescribeEvents(after);
	for (const char* wanted : { "Mgch", "MalD(a@x.com)", "MflD(c@x.com)", "MrlD(d@x.com)",
	             "Mctc(b@x.com)", "MliC(e@x.com:FL)", "Mgrd" }) {
		EXPECT_NE(described.find(wanted), std::string::npos) << wanted << " in " << described;
	}
	EXPECT_EQ(described.rfind("Msyn"), described.find("Msyn"));
	EXPECT_LT(described.rfind("Mgrd"), described.find("Msyn"));
	// The dropped contact's record stays usable for whoever still holds it.
	EXPECT_STREQ(c->GetAccount().String(), "c@x.com");
}


// A server may move a signed-in user to another one (XFR NS): the groups
// listed again there are the same groups, known by their numbers, even
// under a name changed meanwhile.
TEST_F(Reconnection, AMoveToAnotherServerListsEachGroupOnce)
{
	TempConfig config(Config(peer));
	SignIn("NLN",
	        "SYN 3 1 1 2\r\nLSG 0 Other%20Contacts 0\r\nLSG 1 Friends 0\r\n"
	        "LST a@x.com A 1 1\r\n");
	ASSERT_TRUE(events->WaitFor(kListSynchronised));
	MsnMainSessionData* store = session.GetSessionData();
	::Group* friends = store->FindGroupByIndex(1);
	ASSERT_NE(friends, nullptr);

	ScriptedPeer other;
	peer.Send("XFR 5 NS " + other.Address() + " 0 " + peer.Address() + "\r\n");
	ASSERT_TRUE(other.Accept());
	ASSERT_TRUE(ExchangeVersions(other, kAccount));
	ASSERT_TRUE(FinishSignIn(other, "NLN",
	        "SYN 3 2 1 2\r\nLSG 0 Other%20Contacts 0\r\nLSG 1 Pals 0\r\n"
	        "LST a@x.com A 1 1\r\n"));
	ASSERT_TRUE(WaitUntil([&] { return events->Count(kListSynchronised) == 2; }));

	EXPECT_EQ(store->GetGroups().CountItems(), 2);
	// The same group, renamed, so rows holding it follow.
	EXPECT_EQ(store->FindGroupByIndex(1), friends);
	EXPECT_EQ(events->Count(kGroupRemoved), 0);
	EXPECT_EQ(DescribeStore(store),
	        "nick=Me account=user@example.com status=NLN policy=0 privacy=0"
	        " | g0 Other Contacts: | g1 Pals: a@x.com | fl: a@x.com/A/FLN");
	EXPECT_EQ(alerts.Count(), 0);
}

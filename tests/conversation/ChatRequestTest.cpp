#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "AlertRecorder.h"
#include "ConversationTestSupport.h"
#include "EventCodes.h"
#include "EventRecorder.h"
#include "MsnChatSession.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "ScriptedPeer.h"

namespace {

const std::string kMe = "me@example.com";


// A signed-in notification session on a scripted server; its next id is 5.
class ChatRequestTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		session.Subscribe(events.get());
		ASSERT_TRUE(SignInWithoutPassport(session, server, kMe));
	}

	// The switchboard's side of a log-in with cookie, up to the invitation.
	::testing::AssertionResult ExpectLogin(
	        ScriptedPeer& switchboard, const std::string& cookie, const std::string& invitee)
	{
		if (!switchboard.Accept())
			return ::testing::AssertionFailure() << "no connection for " << cookie;
		::testing::AssertionResult result
		        = switchboard.Expect("USR 0 " + kMe + " " + cookie + "\r\n");
		if (!result)
			return result;
		switchboard.Send("USR 0 OK " + kMe + " Me\r\n");
		return switchboard.Expect("CAL 1 " + invitee + "\r\n");
	}

	AlertRecorder alerts;
	ScriptedPeer server;
	EventRecorder::Holder events = EventRecorder::Create();
	MsnMainSession session;
};

} // namespace


TEST_F(ChatRequestTest, AccountOperationsWriteTheirCommands)
{
	struct Case {
		const char* name;
		std::function<void(MsnMainSession&)> call;
		std::vector<std::string> lines; // "#" stands for the next id
	};
	const Case cases[] = {
		{ "status", [](MsnMainSession& s) { s.ChangeStatus("AWY"); }, { "CHG # AWY 0" } },
		{ "nickname with blanks and a percent sign",
		        [](MsnMainSession& s) { s.ChangeNickname("My  100% Name"); },
		        { "REA # me@example.com My%20%20100%25%20Name" } },
		{ "nickname with an escape, punctuation and UTF-8",
		        [](MsnMainSession& s) { s.ChangeNickname("code %41 here: a+b=ç~._-@"); },
		        { "REA # me@example.com code%20%2541%20here%3A%20a%2Bb%3D%C3%A7~._-@" } },
		// An account decoded from a server line may hold a line break: it is
		// never sent, nor is anything sent in its place.
		{ "accounts holding CR, LF or NUL",
		        [](MsnMainSession& s) {
		            s.AddContact("x@y.z\r\nOUT");
		            s.BlockContact(BString("x@y.z\nCHG 1 FLN"));
		            BString nul("a@b.c");
		            nul.Append('\0', 1);
		            nul << "OUT";
		            s.UnblockContact(nul);
		            s.DeleteContact("x@y.z\r");
		            s.MoveContact("x@y.z\r\n", 0, 1);
		        },
		        {} },
		{ "add an account holding a blank",
		        [](MsnMainSession& s) { s.AddContact("new friend@example.com"); },
		        { "ADD # FL new%20friend@example.com new%20friend@example.com 0" } },
		{ "block", [](MsnMainSession& s) { s.BlockContact("pest@example.com"); },
		        { "REM # AL pest@example.com", "ADD # BL pest@example.com pest@example.com" } },
		{ "unblock", [](MsnMainSession& s) { s.UnblockContact("pest@example.com"); },
		        { "REM # BL pest@example.com", "ADD # AL pest@example.com pest@example.com" } },
		{ "delete", [](MsnMainSession& s) { s.DeleteContact("old friend@example.com"); },
		        { "REM # FL old%20friend@example.com" } },
	};
	int id = 5;
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		test.call(session);
		for (std::string line : test.lines) {
			line.replace(line.find('#'), 1, std::to_string(id++));
			EXPECT_TRUE(server.Expect(line + "\r\n"));
		}
	}
	// The store waits for the server's echo.
	EXPECT_TRUE(session.GetSessionData()->GetForwardList().IsEmpty());
}


TEST_F(ChatRequestTest, SwitchboardsGoToWaitingSessionsInRequestOrder)
{
	ScriptedPeer first;
	ScriptedPeer second;
	MsnChatSession* one = new MsnChatSession("one@example.com", "One", &session);
	MsnChatSession* two = new MsnChatSession("two@example.com", "Two", &session);
	// Each conversation asks from its own thread: one request at a time
	// keeps the ids in the order of the sessions.
	one->Invite("one@example.com");
	ASSERT_TRUE(server.Expect("XFR 5 SB\r\n"));
	two->Invite("two@example.com");
	ASSERT_TRUE(server.Expect("XFR 6 SB\r\n"));

	server.Send("XFR 5 SB " + first.Address() + " CKI 1111.2222\r\n");
	ASSERT_TRUE(first.Accept());
	ASSERT_TRUE(first.Expect("USR 0 " + kMe + " 1111.2222\r\n"));
	// Typed while logging in: it waits for the join, and asks for nothing.
	one->SendMessage("hello one");
	first.Send("USR 0 OK " + kMe + " Me\r\n");
	ASSERT_TRUE(first.Expect("CAL 1 one@example.com\r\n"));
	server.Send("XFR 6 SB " + second.Address() + " CKI 3333.4444\r\n");
	ASSERT_TRUE(ExpectLogin(second, "3333.4444", "two@example.com"));

	second.Send("JOI two@example.com Two\r\n");
	two->SendMessage("hello two");
	ASSERT_TRUE(second.Expect(TextMessage(2, "hello two")));
	first.Send("JOI one@example.com One\r\n");
	ASSERT_TRUE(first.Expect(TextMessage(2, "hello one")));
	session.ChangeStatus("BSY");
	EXPECT_TRUE(server.Expect("CHG 7 BSY 0\r\n"));
}


TEST_F(ChatRequestTest, HiddenRefusalTakesTheOldestRequest)
{
	ScriptedPeer switchboard;
	MsnChatSession* one = new MsnChatSession("one@example.com", "One", &session);
	MsnChatSession* two = new MsnChatSession("two@example.com", "Two", &session);
	EventRecorder::Holder oneEvents = EventRecorder::Create();
	one->Subscribe(oneEvents.get());
	one->SendMessage("cannot go");
	ASSERT_TRUE(server.Expect("XFR 5 SB\r\n"));
	two->Invite("two@example.com");
	ASSERT_TRUE(server.Expect("XFR 6 SB\r\n"));

	server.Send("913 5\r\nXFR 6 SB " + switchboard.Address() + " CKI 5555.6666\r\n");
	ASSERT_TRUE(ExpectLogin(switchboard, "5555.6666", "two@example.com"));
	ASSERT_EQ(alerts.Count(), 1);
	EXPECT_EQ(alerts.Alerts()[0].title, "913");
	EXPECT_EQ(alerts.Alerts()[0].text, "You can not send messages while your status is hidden");
	EXPECT_FALSE(alerts.Alerts()[0].synchronous);
	ASSERT_TRUE(oneEvents->WaitFor(kMessageUndeliverable));
	EXPECT_EQ(DescribeChatEvents(oneEvents->Events()), "Mund(one@example.com/cannot go/913)");
	EXPECT_FALSE(one->IsConnecting());

	// The refused session asks again with its next text.
	one->SendMessage("try again");
	EXPECT_TRUE(server.Expect("XFR 7 SB\r\n"));
}


// Any error number carrying a request's id refuses that request, whatever
// its place in the queue; the others still get their switchboards.
TEST_F(ChatRequestTest, ARefusedRequestIsFoundByItsTransactionId)
{
	ScriptedPeer switchboard;
	MsnChatSession* one = new MsnChatSession("one@example.com", "One", &session);
	MsnChatSession* two = new MsnChatSession("two@example.com", "Two", &session);
	EventRecorder::Holder twoEvents = EventRecorder::Create();
	two->Subscribe(twoEvents.get());
	one->Invite("one@example.com");
	ASSERT_TRUE(server.Expect("XFR 5 SB\r\n"));
	two->SendMessage("refused");
	ASSERT_TRUE(server.Expect("XFR 6 SB\r\n"));

	server.Send("800 6\r\nXFR 5 SB " + switchboard.Address() + " CKI 1.2\r\n");
	ASSERT_TRUE(ExpectLogin(switchboard, "1.2", "one@example.com"));
	ASSERT_TRUE(twoEvents->WaitFor(kMessageUndeliverable));
	EXPECT_EQ(DescribeChatEvents(twoEvents->Events()), "Mund(two@example.com/refused/800)");
	EXPECT_FALSE(two->IsConnecting());
	EXPECT_EQ(alerts.Count(), 0);
}


// A switchboard whose address takes the connection attempt nowhere (its
// listener's queue is full) holds up only its own conversation: the next
// invitation is answered at once.
TEST_F(ChatRequestTest, AnUnreachableSwitchboardDoesNotHoldUpTheServerLines)
{
	int full = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
	ASSERT_EQ(listen(full, 0), 0);
	ASSERT_EQ(getsockname(full, reinterpret_cast<sockaddr*>(&address), &length), 0);
	// Two connections fill the queue of a backlog of 0; a third attempt
	// hangs in the handshake.
	int fillers[2];
	for (int& filler : fillers) {
		filler = socket(AF_INET, SOCK_STREAM, 0);
		fcntl(filler, F_SETFL, O_NONBLOCK);
		connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address));
	}
	std::string unreachable = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

	ScriptedPeer switchboard;
	MsnChatSession* stuck = new MsnChatSession("one@example.com", "One", &session);
	stuck->SendMessage("waits");
	ASSERT_TRUE(server.Expect("XFR 5 SB\r\n"));
	server.Send("XFR 5 SB " + unreachable + " CKI 1.1\r\nRNG 99 " + switchboard.Address()
	        + " CKI 2.2 inviter@example.com Inviter\r\n");
	ASSERT_TRUE(switchboard.Accept(3000));
	EXPECT_TRUE(switchboard.Expect("ANS 0 " + kMe + " 2.2 99\r\n", 3000));
	EXPECT_TRUE(stuck->IsConnecting());
	for (int filler : fillers)
		close(filler);
	close(full);
}


TEST_F(ChatRequestTest, InvitationIsConnectedAndAnsweredFromTheConversationsOwnThread)
{
	ScriptedPeer switchboard;
	server.Send("RNG 11752013 " + switchboard.Address()
	        + " CKI 849102291.520491113 inviter@example.com Inviter%20Name\r\n");
	ASSERT_TRUE(events->WaitFor(kChatInvitationAccepted));

	ASSERT_TRUE(switchboard.Accept());
	EXPECT_TRUE(switchboard.Expect("ANS 0 " + kMe + " 849102291.520491113 11752013\r\n"));

	void* pointer = NULL;
	ASSERT_EQ(events->Events(kChatInvitationAccepted)[0].FindPointer("session", &pointer), B_OK);
	MsnChatSession* chat = static_cast<MsnChatSession*>(pointer);
	EXPECT_EQ(chat->GetAccount(), "inviter@example.com");
	EXPECT_EQ(chat->GetNickname(), "Inviter Name");
	EXPECT_EQ(chat->GetSession(), &session);
	// Nobody takes the session: the notification session frees it, with its
	// receive thread still reading, when the test ends.
	switchboard.Send("IRO 0 1 1 inviter@example.com Inviter%20Name\r\nANS 0 OK\r\n");
}


TEST_F(ChatRequestTest, ClosedSessionGivesUpItsSwitchboardOrLeavesIt)
{
	ScriptedPeer switchboard;
	MsnChatSession* closed = new MsnChatSession("gone@example.com", "Gone", &session);
	MsnChatSession* open = new MsnChatSession("open@example.com", "Open", &session);
	closed->Invite("gone@example.com");
	ASSERT_TRUE(server.Expect("XFR 5 SB\r\n"));
	open->Invite("open@example.com");
	ASSERT_TRUE(server.Expect("XFR 6 SB\r\n"));
	closed->Close();

	// Both replies name the same switchboard: the first connection to it is
	// the open session's, so the closed one never connected.
	server.Send("XFR 5 SB " + switchboard.Address() + " CKI 1.1\r\nXFR 6 SB "
	        + switchboard.Address() + " CKI 2.2\r\n");
	ASSERT_TRUE(ExpectLogin(switchboard, "2.2", "open@example.com"));
	closed->SendMessage("nobody sends this");
	session.ChangeStatus("NLN");
	EXPECT_TRUE(server.Expect("CHG 7 NLN 0\r\n"));

	// Closing a connected session leaves the conversation.
	switchboard.Send("JOI open@example.com Open\r\n");
	open->Close();
	EXPECT_TRUE(switchboard.Expect("OUT\r\n"));
	EXPECT_TRUE(switchboard.WaitForClientClose());
}


TEST(ChatSessionLifetime, DestroyingTheNotificationSessionStopsConversationsStillReceiving)
{
	AlertRecorder alerts;
	ScriptedPeer server;
	ScriptedPeer switchboard;
	// The invitation's, connected at the same time from its own thread.
	ScriptedPeer invitation;
	EventRecorder::Holder chatEvents = EventRecorder::Create();
	MsnMainSession* session = new MsnMainSession();
	ASSERT_TRUE(SignInWithoutPassport(*session, server, kMe));
	MsnChatSession* open = new MsnChatSession("open@example.com", "Open", session);
	open->Subscribe(chatEvents.get());
	open->SendMessage("hi");
	ASSERT_TRUE(server.Expect("XFR 5 SB\r\n"));
	server.Send("XFR 5 SB " + switchboard.Address() + " CKI 7.7\r\nRNG 1 " + invitation.Address()
	        + " CKI 8.8 inviter@example.com Inviter\r\n");
	ASSERT_TRUE(switchboard.Accept());
	ASSERT_TRUE(switchboard.Expect("USR 0 " + kMe + " 7.7\r\n"));
	switchboard.Send("USR 0 OK " + kMe + " Me\r\nJOI open@example.com Open\r\n");
	ASSERT_TRUE(switchboard.Expect("CAL 1 open@example.com\r\n" + TextMessage(2, "hi")));

	// The switchboard keeps sending while the session and its conversations
	// (one never taken by a window) are destroyed.
	std::thread flood([&switchboard] {
		const std::string text = IncomingText("open@example.com", "Open", "more");
		while (switchboard.Send(text) && !switchboard.WaitForClientClose(0)) { }
	});
	ASSERT_TRUE(chatEvents->WaitFor(kTextMessageReceived, 10));
	delete session;
	flood.join();
}


// Starts a thread that changes the nickname until its write waits on a
// server that reads nothing; returns once it waits.
static std::thread
JamServer(MsnMainSession& session, std::atomic<bool>& stop)
{
	typedef std::chrono::steady_clock Clock;
	static std::atomic<int> written;
	written = 0;
	std::thread writer([&session, &stop] {
		const BString nickname(std::string(300, 'n').c_str());
		while (!stop) {
			session.ChangeNickname(nickname);
			written++;
		}
	});
	// The writer is stuck once its count stays still.
	int last = -1;
	Clock::time_point stillSince = Clock::now();
	Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
	while (Clock::now() < limit && Clock::now() - stillSince < std::chrono::milliseconds(300)) {
		if (written != last) {
			last = written;
			stillSince = Clock::now();
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return writer;
}


// Signing out while a window thread's write waits on a server that stopped
// reading: the sign-out does not queue behind it, and its close frees the
// waiting writer. A conversation asking for a switchboard meanwhile does
// not wait for that connection either.
TEST_F(ChatRequestTest, SigningOutEndsAtOnceWhenTheServerStopsReading)
{
	typedef std::chrono::steady_clock Clock;
	std::atomic<bool> stop { false };
	std::thread writer = JamServer(session, stop);

	MsnChatSession* chat = new MsnChatSession("one@example.com", "One", &session);
	Clock::time_point asking = Clock::now();
	EXPECT_TRUE(chat->SendMessage("waits for a switchboard"));
	chat->Invite("two@example.com");
	EXPECT_LT(Clock::now() - asking, std::chrono::seconds(1));
	EXPECT_TRUE(chat->IsConnecting());

	Clock::time_point start = Clock::now();
	session.Logout();
	Clock::duration signingOut = Clock::now() - start;
	stop = true;
	writer.join();
	Clock::duration freed = Clock::now() - start;
	// Generous bounds: before, all of them waited for the server for ever.
	EXPECT_LT(signingOut, std::chrono::seconds(2));
	EXPECT_LT(freed, std::chrono::seconds(3));
}

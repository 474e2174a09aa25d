#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <NetAddress.h>

#include "AlertRecorder.h"
#include "ConversationTestSupport.h"
#include "EventCodes.h"
#include "EventRecorder.h"
#include "MsnChatSession.h"
#include "ScriptedPeer.h"
#include "TestSupport.h"

namespace {

const std::string kMe = "me@example.com";
const std::string kFriend = "friend@example.com";


// A chat session with no notification session: the test plays the hand-over
// itself and a scripted peer plays the switchboard.
class ChatSessionTest : public ::testing::Test {
protected:
	ChatSessionTest()
	    : session(kFriend.c_str(), "Friend", NULL)
	{
		session.Subscribe(events.get());
	}

	// What the notification session does with a switchboard's address.
	::testing::AssertionResult HandOver()
	{
		session.PrepareForSwitchboard();
		if (!session.Connect(BNetAddress("127.0.0.1", switchboard.Port())) || !switchboard.Accept())
			return ::testing::AssertionFailure() << "no connection to the switchboard";
		session.Login(kMe.c_str(), "17262740.1050826919.32308");
		return switchboard.Expect("USR 0 " + kMe + " 17262740.1050826919.32308\r\n");
	}

	// Logged in with the friend joined; the next id the client sends is 2.
	::testing::AssertionResult OpenConversation()
	{
		session.Invite(kFriend.c_str());
		::testing::AssertionResult result = HandOver();
		if (!result)
			return result;
		switchboard.Send("USR 0 OK " + kMe + " Me\r\n");
		result = switchboard.Expect("CAL 1 " + kFriend + "\r\n");
		if (!result)
			return result;
		switchboard.Send("CAL 1 RINGING 11752013\r\nJOI " + kFriend + " Friend\r\n");
		if (!events->WaitFor(kParticipantJoined))
			return ::testing::AssertionFailure() << "no JOI event";
		return ::testing::AssertionSuccess();
	}

	// Answered an invitation, with others present; the next id is 1.
	::testing::AssertionResult AnswerInvitation(const std::string& participants)
	{
		if (!session.Connect(BNetAddress("127.0.0.1", switchboard.Port())) || !switchboard.Accept())
			return ::testing::AssertionFailure() << "no connection to the switchboard";
		session.Answer(kMe.c_str(), "849102291.520491113", "11752013");
		::testing::AssertionResult result
		        = switchboard.Expect("ANS 0 " + kMe + " 849102291.520491113 11752013\r\n");
		if (!result)
			return result;
		switchboard.Send(participants + "ANS 0 OK\r\n");
		return ::testing::AssertionSuccess();
	}

	std::string Events() { return DescribeChatEvents(events->Events()); }

	AlertRecorder alerts;
	ScriptedPeer switchboard;
	EventRecorder::Holder events = EventRecorder::Create();
	MsnChatSession session;
};

} // namespace


TEST_F(ChatSessionTest, OpensAConversationAndSendsWhatWasTypedMeanwhileExactlyOnce)
{
	session.Invite(kFriend.c_str());
	session.SendMessage("while waiting");
	EXPECT_TRUE(session.IsConnecting());
	EXPECT_EQ(session.GetInvitesPending(), 1);

	ASSERT_TRUE(HandOver());
	session.SendMessage("while logging in");
	EXPECT_TRUE(session.IsConnecting());
	switchboard.Send("USR 0 OK " + kMe + " Me\r\n");
	ASSERT_TRUE(switchboard.Expect("CAL 1 " + kFriend + "\r\n"));
	EXPECT_TRUE(session.IsConnected());
	// Nobody is there yet to read it.
	session.SendMessage("before the join");
	switchboard.Send("CAL 1 RINGING 11752013\r\nJOI " + kFriend + " Friend%20Name\r\n");

	ASSERT_TRUE(switchboard.Expect(TextMessage(2, "while waiting")));
	ASSERT_TRUE(switchboard.Expect(TextMessage(3, "while logging in")));
	ASSERT_TRUE(switchboard.Expect(TextMessage(4, "before the join")));
	session.SendMessage("go");
	ASSERT_TRUE(switchboard.Expect("MSG 5 U 64\r\nMIME-Version: 1.0\r\n"
	                               "Content-Type: text/plain; charset=UTF-8\r\n\r\ngo"));

	ASSERT_TRUE(events->Sync());
	EXPECT_EQ(Events(), "Mcjd(friend@example.com/Friend Name)");
	EXPECT_EQ(session.GetNbContacts(), 1);
	EXPECT_EQ(session.GetInvitesPending(), 0);
	// The sending thread lets go of the last text once it is written.
	EXPECT_TRUE(WaitUntil([&] { return session.CountQueuedMessages() == 0; }));
}


TEST_F(ChatSessionTest, InvitationsTravelAsMessagesOfTheirOwnType)
{
	const std::string body = "Invitation-Command: CANCEL\r\nInvitation-Cookie: 7\r\n"
	                         "Cancel-Code: REJECT\r\n\r\n";
	const std::string header
	        = "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsinvite; charset=UTF-8\r\n\r\n";
	// Queued behind a text while nobody is there, then sent in order.
	session.SendMessage("first");
	session.SendInvitation(body.c_str());
	ASSERT_TRUE(OpenConversation());
	ASSERT_TRUE(switchboard.Expect(TextMessage(2, "first")));
	ASSERT_TRUE(switchboard.Expect(
	        "MSG 3 U " + std::to_string(header.size() + body.size()) + "\r\n" + header + body));

	// Received: the body goes to the window as it came; a text that only
	// mentions the type stays a text.
	switchboard.Send(IncomingMessage(kFriend, "Friend", header + body));
	switchboard.Send(IncomingMessage(kFriend, "Friend",
	        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n"
	        "text/x-msmsgsinvite"));
	ASSERT_TRUE(events->WaitFor(kTextMessageReceived));
	EXPECT_EQ(Events(),
	        "Mcjd(friend@example.com/Friend) Minv(friend@example.com/" + body
	                + ") Minm(friend@example.com/Friend/text/x-msmsgsinvite)");

	// An invitation that cannot go out is reported as such.
	session.Disconnect();
	session.SendInvitation(body.c_str());
	session.Disconnect();
	ASSERT_TRUE(events->WaitFor(kInvitationUndeliverable));
	EXPECT_NE(Events().find("Miud(friend@example.com/" + body + ")"), std::string::npos);
}


TEST_F(ChatSessionTest, CountsBytesNotCharactersAndSendsEveryByte)
{
	ASSERT_TRUE(OpenConversation());
	struct Case {
		std::string text;
		int length;
	};
	const Case cases[] = {
		{ "a", 63 },
		{ "Grüße aus Köln", 79 },
		{ "日本語", 71 },
		{ "😀 and a tab\tinside", 62 + 4 + 17 },
	};
	int id = 2;
	for (const Case& test : cases) {
		SCOPED_TRACE(test.text);
		session.SendMessage(test.text.c_str());
		EXPECT_TRUE(switchboard.Expect("MSG " + std::to_string(id++) + " U "
		        + std::to_string(test.length) + "\r\n" + MsnChatSession::kMessageHeader
		        + test.text));
	}
}


TEST_F(ChatSessionTest, AnswersAnInvitationAndSendsTheQueueOnConfirmation)
{
	session.SendMessage("typed before the confirmation");
	ASSERT_TRUE(AnswerInvitation("IRO 0 1 2 friend@example.com Friend\r\n"
	                             "IRO 0 2 2 other@example.com Other%20One\r\n"));
	ASSERT_TRUE(switchboard.Expect(TextMessage(1, "typed before the confirmation")));
	EXPECT_EQ(session.GetNbContacts(), 2);

	// A later join makes the pending count negative; texts still go at once.
	switchboard.Send("JOI third@example.com Third\r\n");
	ASSERT_TRUE(events->WaitFor(kParticipantJoined, 3));
	EXPECT_EQ(session.GetInvitesPending(), -1);
	session.SendMessage("hi all");
	ASSERT_TRUE(switchboard.Expect(TextMessage(2, "hi all")));
	ASSERT_TRUE(events->Sync());
	EXPECT_EQ(Events(),
	        "Mcjd(friend@example.com/Friend) Mcjd(other@example.com/Other One)"
	        " Mcjd(third@example.com/Third)");
}


TEST_F(ChatSessionTest, ClassifiesWhatArrivesByItsContentType)
{
	struct Case {
		const char* name;
		std::string message;
		std::string expected;
	};
	const Case cases[] = {
		{ "two lines", IncomingText("friend@example.com", "Friend%20Name", "line one\r\nline two"),
		        "Minm(friend@example.com/Friend Name/line one\nline two)" },
		{ "multi-byte text", IncomingText(kFriend, "F", "naïve café ☕"),
		        "Minm(friend@example.com/F/naïve café ☕)" },
		{ "typing notification",
		        IncomingMessage(kFriend, "Friend",
		                "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgscontrol\r\n"
		                "TypingUser: friend@example.com\r\n\r\n\r\n"),
		        "Mtnf(friend@example.com/Friend)" },
		// Only the Content-Type header tells what a message is, whatever the
		// text quotes.
		{ "text naming the control type",
		        IncomingText(kFriend, "Friend", "what is text/x-msmsgscontrol?"),
		        "Minm(friend@example.com/Friend/what is text/x-msmsgscontrol?)" },
		{ "typing notification, header in other case and with parameters",
		        IncomingMessage(kFriend, "Friend",
		                "MIME-Version: 1.0\r\ncontent-type:  Text/X-MsMsgsControl ; x=1\r\n"
		                "TypingUser: friend@example.com\r\n\r\n\r\n"),
		        "Mtnf(friend@example.com/Friend)" },
		{ "other content type whose body names text/plain",
		        IncomingMessage(kFriend, "Friend",
		                "MIME-Version: 1.0\r\nContent-Type: text/x-clientcaps\r\n"
		                "\r\nClient-Name: text/plain\r\n"),
		        "" },
		{ "invitation",
		        IncomingMessage(kFriend, "Friend",
		                "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsinvite; charset=UTF-8\r\n"
		                "\r\nInvitation-Command: INVITE\r\n"),
		        "Minv(friend@example.com/Invitation-Command: INVITE\r\n)" },
		{ "other content type",
		        IncomingMessage(kFriend, "Friend",
		                "MIME-Version: 1.0\r\nContent-Type: text/x-clientcaps\r\n"
		                "\r\nClient-Name: Other\r\n"),
		        "" },
		{ "empty text", IncomingText(kFriend, "Friend", ""), "Minm(friend@example.com/Friend/)" },
		{ "unknown command", "QNG 50\r\n", "" },
	};
	ASSERT_TRUE(AnswerInvitation(""));

	// Each case is followed by a marker text, so what a case raised is what
	// arrives before the next marker.
	const std::string marker = "Minm(marker@example.com/M/--)";
	for (const Case& test : cases)
		switchboard.Send(test.message + IncomingText("marker@example.com", "M", "--"));
	switchboard.Send("BYE marker@example.com\r\n");
	ASSERT_TRUE(events->WaitFor(kParticipantLeft));

	std::vector<std::string> raised(1);
	for (const BMessage& event : events->Events()) {
		std::string description = DescribeChatEvents({ event });
		if (description == marker)
			raised.emplace_back();
		else if (!description.empty() && event.what != kParticipantLeft)
			raised.back() += (raised.back().empty() ? "" : " ") + description;
	}
	ASSERT_EQ(raised.size(), std::size(cases) + 1);
	for (size_t i = 0; i < std::size(cases); i++) {
		SCOPED_TRACE(cases[i].name);
		EXPECT_EQ(raised[i], cases[i].expected);
	}
}


TEST_F(ChatSessionTest, StaysWhileOneOfTwoLeavesAndInvitesTheLastOneAgain)
{
	ASSERT_TRUE(AnswerInvitation("IRO 0 1 2 friend@example.com Friend\r\n"
	                             "IRO 0 2 2 other@example.com Other\r\n"));
	ASSERT_TRUE(events->WaitFor(kParticipantJoined, 2));

	switchboard.Send("BYE friend@example.com\r\n");
	ASSERT_TRUE(events->WaitFor(kParticipantLeft));
	EXPECT_EQ(session.GetNbContacts(), 1);
	EXPECT_TRUE(session.IsConnected());

	switchboard.Send("BYE other@example.com\r\n");
	ASSERT_TRUE(switchboard.Expect("OUT\r\n"));
	EXPECT_TRUE(switchboard.WaitForClientClose());
	ASSERT_TRUE(events->WaitFor(kParticipantLeft, 2));
	EXPECT_EQ(session.GetNbContacts(), 0);
	EXPECT_FALSE(session.IsConnected());
	EXPECT_FALSE(session.IsConnecting());
	EXPECT_EQ(session.GetAccount(), "other@example.com");

	// The next text asks for a switchboard and invites whoever left last.
	session.SendMessage("still there?");
	EXPECT_TRUE(session.IsConnecting());
	ASSERT_TRUE(HandOver());
	switchboard.Send("USR 0 OK " + kMe + " Me\r\n");
	ASSERT_TRUE(switchboard.Expect("CAL 1 other@example.com\r\n"));
	switchboard.Send("JOI other@example.com Other\r\n");
	ASSERT_TRUE(switchboard.Expect(TextMessage(2, "still there?")));
	ASSERT_TRUE(events->Sync());
	EXPECT_EQ(Events(),
	        "Mcjd(friend@example.com/Friend) Mcjd(other@example.com/Other)"
	        " MctL(friend@example.com) MctL(other@example.com) Mcjd(other@example.com/Other)");
}


TEST_F(ChatSessionTest, RefusalsEndTheSwitchboardAndReportWhatWaited)
{
	struct Case {
		const char* name;
		// NULL: the switchboard closes the connection; "" it says nothing.
		const char* line;
		bool refusesLogin; // the line answers USR instead of its OK
		const char* alertTitle;
		const char* alertText;
		const char* expected;
	};
	const Case cases[] = {
		{ "inviting oneself", "215 1\r\n", false, "215", "You can not send messages to yourself",
		        "Mund(friend@example.com/queued/215)" },
		{ "the invitee is offline", "217 1\r\n", false, "217",
		        "You can not send messages to people who are offline",
		        "Mund(friend@example.com/queued/217)" },
		{ "log-in refused", "911 0\r\n", true, NULL, NULL, "Mund(friend@example.com/queued/911)" },
		{ "no such account", "208 1\r\n", false, NULL, NULL,
		        "Mund(friend@example.com/queued/208)" },
		{ "invitee blocks calls", "216 1\r\n", false, NULL, NULL,
		        "Mund(friend@example.com/queued/216)" },
		{ "too many calls", "280 1\r\n", false, NULL, NULL, "Mund(friend@example.com/queued/280)" },
		{ "nobody joins in time", "", false, NULL, NULL, "Mund(friend@example.com/queued)" },
		{ "connection closed", NULL, false, NULL, NULL, "Mund(friend@example.com/queued) Mcls" },
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		AlertRecorder recorder;
		EventRecorder::Holder recorded = EventRecorder::Create();
		MsnChatSession chat(kFriend.c_str(), "Friend", NULL);
		chat.SetJoinTimeout(200000);
		chat.Subscribe(recorded.get());
		chat.Invite(kFriend.c_str());
		chat.SendMessage("queued");
		chat.PrepareForSwitchboard();
		ASSERT_TRUE(chat.Connect(BNetAddress("127.0.0.1", switchboard.Port())));
		ASSERT_TRUE(switchboard.Accept());
		chat.Login(kMe.c_str(), "auth");
		ASSERT_TRUE(switchboard.Expect("USR 0 " + kMe + " auth\r\n"));
		if (!test.refusesLogin) {
			switchboard.Send("USR 0 OK " + kMe + " Me\r\n");
			ASSERT_TRUE(switchboard.Expect("CAL 1 " + kFriend + "\r\n"));
		}

		if (test.line == NULL)
			switchboard.Close();
		else {
			switchboard.Send(test.line);
			EXPECT_TRUE(switchboard.WaitForClientClose());
		}
		// The last event raised.
		ASSERT_TRUE(recorded->WaitFor(test.line != NULL ? kMessageUndeliverable : kConnectionLost));
		ASSERT_TRUE(recorded->Sync());
		EXPECT_EQ(DescribeChatEvents(recorded->Events()), test.expected);
		if (test.alertTitle != NULL) {
			ASSERT_EQ(recorder.Count(), 1);
			AlertRecorder::Alert alert = recorder.Alerts()[0];
			EXPECT_EQ(alert.title, test.alertTitle);
			EXPECT_EQ(alert.text, test.alertText);
			EXPECT_EQ(alert.button, "Ok");
			EXPECT_EQ(alert.type, B_INFO_ALERT);
			EXPECT_FALSE(alert.synchronous);
		} else
			EXPECT_EQ(recorder.Count(), 0);
		EXPECT_FALSE(chat.IsConnected());
		EXPECT_FALSE(chat.IsConnecting());
		EXPECT_EQ(chat.CountQueuedMessages(), 0);
		EXPECT_EQ(chat.GetInvitesPending(), 1);
	}
}


// The last participant leaves while the user sends: each text is written
// while he is there, queued for a new switchboard, or reported, never
// written to a switchboard the session has left.
TEST_F(ChatSessionTest, TextsSentAsTheLastOneLeavesAreNeverLost)
{
	const int kRounds = 150;
	const int kTexts = 12;
	int undelivered = 0;
	for (int round = 0; round < kRounds; round++) {
		SCOPED_TRACE(round);
		EventRecorder::Holder recorded = EventRecorder::Create();
		MsnChatSession chat(kFriend.c_str(), "Friend", NULL);
		chat.Subscribe(recorded.get());
		ASSERT_TRUE(chat.Connect(BNetAddress("127.0.0.1", switchboard.Port())));
		ASSERT_TRUE(switchboard.Accept());
		chat.Answer(kMe.c_str(), "auth", "1");
		ASSERT_TRUE(switchboard.Expect("ANS 0 " + kMe + " auth 1\r\n"));
		switchboard.Send("IRO 0 1 1 " + kFriend + " Friend\r\nANS 0 OK\r\n");
		ASSERT_TRUE(recorded->WaitFor(kParticipantJoined));

		std::thread leaving([&] { switchboard.Send("BYE " + kFriend + "\r\n"); });
		std::vector<std::string> texts;
		for (int i = 0; i < kTexts; i++) {
			texts.push_back("r" + std::to_string(round) + "-" + std::to_string(i));
			ASSERT_TRUE(chat.SendMessage(texts.back().c_str()));
		}
		leaving.join();

		// Everything the client wrote, up to its "OUT" and the close.
		std::string wire;
		for (std::string line; (line = switchboard.ReadLine(5000)).size() > 0;)
			wire += line;
		ASSERT_NE(wire.find("OUT\r\n"), std::string::npos) << wire;
		ASSERT_TRUE(recorded->WaitFor(kParticipantLeft));
		ASSERT_TRUE(WaitUntil([&] { return !chat.IsConnected(); }));
		ASSERT_TRUE(recorded->Sync());
		std::string reported = DescribeChatEvents(recorded->Events());
		int queued = chat.CountQueuedMessages();
		int missing = 0;
		for (const std::string& text : texts) {
			bool onWire = wire.find(text + "MSG") != std::string::npos
			        || wire.find(text + "OUT") != std::string::npos;
			bool told = reported.find("/" + text + ")") != std::string::npos;
			EXPECT_FALSE(onWire && told) << text;
			undelivered += told ? 1 : 0;
			missing += !onWire && !told ? 1 : 0;
		}
		// What is neither written nor reported waits for a new switchboard,
		// typed after the leaving was handled.
		EXPECT_EQ(missing, queued) << wire << reported;
		EXPECT_EQ(queued > 0, chat.IsConnecting());
	}
	RecordProperty("undelivered", undelivered);
}


TEST_F(ChatSessionTest, UnreachableSwitchboardReportsTheQueueAndLeavesTheSessionIdle)
{
	uint16 port;
	{
		ScriptedPeer gone;
		port = gone.Port();
	}
	session.Invite(kFriend.c_str());
	session.SendMessage("lost");
	session.PrepareForSwitchboard();
	EXPECT_FALSE(session.Connect(BNetAddress("127.0.0.1", port)));
	session.Login(kMe.c_str(), "auth");
	ASSERT_TRUE(events->WaitFor(kConnectionLost));
	ASSERT_TRUE(events->Sync());
	EXPECT_EQ(Events(), "Mund(friend@example.com/lost) Mcls");
	EXPECT_FALSE(session.IsConnecting());
	EXPECT_FALSE(session.IsConnected());
}


TEST_F(ChatSessionTest, IgnoresARefusalOfALaterInvitation)
{
	ASSERT_TRUE(OpenConversation());
	session.Invite("second@example.com");
	ASSERT_TRUE(switchboard.Expect("CAL 2 second@example.com\r\n"));
	EXPECT_EQ(session.GetInvitesPending(), 1);
	switchboard.Send("215 2\r\nJOI third@example.com Third\r\n");
	ASSERT_TRUE(events->WaitFor(kParticipantJoined, 2));
	EXPECT_EQ(alerts.Count(), 0);
	EXPECT_TRUE(session.IsConnected());
	session.SendMessage("still connected");
	ASSERT_TRUE(switchboard.Expect(TextMessage(3, "still connected")));
}


TEST_F(ChatSessionTest, DeliversEventsRaisedBeforeTheFirstSubscriberToIt)
{
	MsnChatSession invited("friend@example.com", "Friend", NULL);
	ASSERT_TRUE(invited.Connect(BNetAddress("127.0.0.1", switchboard.Port())));
	ASSERT_TRUE(switchboard.Accept());
	invited.Answer(kMe.c_str(), "cookie", "1");
	ASSERT_TRUE(switchboard.Expect("ANS 0 " + kMe + " cookie 1\r\n"));
	switchboard.Send("IRO 0 1 2 friend@example.com Friend\r\nIRO 0 2 2 other@example.com Other\r\n"
	                 "ANS 0 OK\r\n"
	        + IncomingText(kFriend, "Friend", "first words")
	        + "BYE friend@example.com\r\nBYE other@example.com\r\n");
	// The last one leaving makes the session log out: the lines before it
	// have all been handled.
	ASSERT_TRUE(switchboard.Expect("OUT\r\n"));

	// A protocol log watching first takes nothing from the window.
	EventRecorder::Holder watcher = EventRecorder::Create();
	invited.WatchLog(watcher.get());
	EventRecorder::Holder late = EventRecorder::Create();
	invited.Subscribe(late.get());
	ASSERT_TRUE(late->WaitFor(kParticipantLeft, 2));
	// A log watcher gets the log lines only, no events.
	ASSERT_TRUE(watcher->Sync());
	EXPECT_EQ(DescribeChatEvents(watcher->Events()), "");
	EXPECT_GT(watcher->Count(kLogLine), 0);
	EXPECT_EQ(DescribeChatEvents(late->Events()),
	        "Mcjd(friend@example.com/Friend) Mcjd(other@example.com/Other)"
	        " Minm(friend@example.com/Friend/first words) MctL(friend@example.com)"
	        " MctL(other@example.com)");
}


// A switchboard may list the user himself: a JOI for the own account before
// the IRO lines of an answered invitation. He is no participant, so when the
// other one leaves the conversation is over and the next text asks anew.
TEST_F(ChatSessionTest, TheUserHimselfIsNoParticipant)
{
	ASSERT_TRUE(AnswerInvitation("JOI " + kMe + " Me\r\nIRO 0 1 1 " + kFriend + " Friend\r\n"
	        + "JOI ME@Example.com Me\r\n"));
	ASSERT_TRUE(events->WaitFor(kParticipantJoined));
	ASSERT_TRUE(events->Sync());
	EXPECT_EQ(session.GetNbContacts(), 1);

	switchboard.Send("BYE " + kFriend + "\r\n");
	ASSERT_TRUE(switchboard.Expect("OUT\r\n"));
	ASSERT_TRUE(events->WaitFor(kParticipantLeft));
	EXPECT_FALSE(session.IsConnected());
	ASSERT_TRUE(events->Sync());
	EXPECT_EQ(Events(), "Mcjd(friend@example.com/Friend) MctL(friend@example.com)");
}


// A switchboard's nickname is bounded as the notification server's are: one
// past 387 encoded bytes is not kept, and the participant joins by account.
TEST_F(ChatSessionTest, AnOversizedNicknameIsNotKept)
{
	std::string longest;
	for (int i = 0; i < 129; i++)
		longest += "%41";
	ASSERT_TRUE(AnswerInvitation("IRO 0 1 2 " + kFriend + " " + longest + "\r\nIRO 0 2 2 "
	        + "other@example.com B" + longest + "\r\n"));
	ASSERT_TRUE(events->WaitFor(kParticipantJoined, 2));
	ASSERT_TRUE(events->Sync());
	EXPECT_EQ(Events(),
	        "Mcjd(friend@example.com/" + std::string(129, 'A')
	                + ") Mcjd(other@example.com/other@example.com)");
	EXPECT_EQ(session.GetNbContacts(), 2);
}


// After a lost switchboard nobody is left on it: on the next one the friend's
// leaving ends the conversation instead of leaving a text for an empty one.
TEST_F(ChatSessionTest, ALostSwitchboardTakesItsParticipantsWithIt)
{
	ASSERT_TRUE(OpenConversation());
	switchboard.Close();
	ASSERT_TRUE(events->WaitFor(kConnectionLost));
	EXPECT_EQ(session.GetNbContacts(), 0);

	session.SendMessage("again");
	ASSERT_TRUE(HandOver());
	switchboard.Send("USR 0 OK " + kMe + " Me\r\n");
	ASSERT_TRUE(switchboard.Expect("CAL 1 " + kFriend + "\r\n"));
	switchboard.Send("JOI " + kFriend + " Friend\r\n");
	ASSERT_TRUE(switchboard.Expect(TextMessage(2, "again")));
	switchboard.Send("BYE " + kFriend + "\r\n");
	ASSERT_TRUE(switchboard.Expect("OUT\r\n"));
	// OUT is written before the session is reset to idle
	EXPECT_TRUE(WaitUntil([&] { return !session.IsConnected(); }));
}


// A switchboard that stops reading: sending never waits for it, the texts
// queue up to the bound and then are refused; closing and destroying the
// conversation end at once; a write that cannot finish ends the connection
// as lost, with what was not written reported.
TEST_F(ChatSessionTest, ASwitchboardThatStopsReadingHoldsUpNobody)
{
	typedef std::chrono::steady_clock Clock;
	const std::string text(1000, 'x');
	int taken = 0;
	// Offers texts until done() or, without one, until they have been
	// refused for half a second (the sending thread is stuck). False when
	// that does not happen within the bound.
	auto offer = [&text, &taken](MsnChatSession& chat, const std::function<bool()>& done) {
		Clock::time_point refusedSince = Clock::time_point::max();
		Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
		while (Clock::now() < limit) {
			if (done && done())
				return true;
			if (chat.SendMessage(text.c_str())) {
				taken++;
				refusedSince = Clock::time_point::max();
				continue;
			}
			if (refusedSince == Clock::time_point::max())
				refusedSince = Clock::now();
			else if (!done && Clock::now() - refusedSince > std::chrono::milliseconds(500))
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		return false;
	};
	for (bool lost : { false, true }) {
		SCOPED_TRACE(lost ? "the write times out" : "closed while writing");
		EventRecorder::Holder recorded = EventRecorder::Create();
		MsnChatSession* chat = new MsnChatSession(kFriend.c_str(), "Friend", NULL);
		if (lost)
			chat->SetWriteTimeout(300000);
		chat->Subscribe(recorded.get());
		ASSERT_TRUE(chat->Connect(BNetAddress("127.0.0.1", switchboard.Port())));
		ASSERT_TRUE(switchboard.Accept());
		chat->Answer(kMe.c_str(), "auth", "1");
		ASSERT_TRUE(switchboard.Expect("ANS 0 " + kMe + " auth 1\r\n"));
		switchboard.Send("IRO 0 1 1 " + kFriend + " Friend\r\nANS 0 OK\r\n");
		ASSERT_TRUE(recorded->WaitFor(kParticipantJoined));
		ASSERT_TRUE(WaitUntil([&] { return chat->IsConnected(); }));

		if (lost) {
			ASSERT_TRUE(offer(*chat, [&] { return !recorded->Events(kConnectionLost).empty(); }));
			ASSERT_TRUE(recorded->Sync());
			EXPECT_FALSE(recorded->Events(kMessageUndeliverable).empty());
			EXPECT_FALSE(chat->IsConnected());
			delete chat;
			continue;
		}
		taken = 0;
		ASSERT_TRUE(offer(*chat, nullptr));
		EXPECT_TRUE(chat->IsConnected());
		Clock::time_point start = Clock::now();
		// The window has gone: what is not written by the end goes to the
		// hook it left, which keeps it in the history.
		std::atomic<int> undelivered { 0 };
		chat->Close([&](const BString& lost) { undelivered += lost == text.c_str(); });
		// Once it has ended, every text it gave up is counted, once.
		chat->End();
		EXPECT_EQ(chat->CountGivenUp(), undelivered);
		delete chat;
		// A generous bound: without it the close waits for the peer for ever.
		EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
		int whole = switchboard.CountWholeMessages();
		EXPECT_GT(undelivered, 0);
		EXPECT_EQ(whole + undelivered, taken) << whole << " taken whole";
	}
}


namespace {

// session answers an invitation at switchboard, which then sends lines.
::testing::AssertionResult
AnswerInvitation(MsnChatSession& session, ScriptedPeer& switchboard, const std::string& lines)
{
	if (!session.Connect(BNetAddress("127.0.0.1", switchboard.Port())) || !switchboard.Accept())
		return ::testing::AssertionFailure() << "no connection";
	session.Answer(kMe.c_str(), "849102291.520491113", "11752013");
	if (!switchboard.Expect("ANS 0 " + kMe + " 849102291.520491113 11752013\r\n"))
		return ::testing::AssertionFailure() << "no ANS";
	switchboard.Send(lines);
	return ::testing::AssertionSuccess();
}

} // namespace


// An answered invitation logs its first lines before anyone has the session:
// the protocol log that watches it first still gets them all, in order, and
// the window that subscribes next still gets its events.
TEST(ChatSessionLog, LinesBeforeTheFirstWatcherAreHeldInOrder)
{
	AlertRecorder alerts;
	ScriptedPeer switchboard;
	MsnChatSession session(kFriend.c_str(), "Friend", NULL);
	ASSERT_TRUE(AnswerInvitation(session, switchboard,
	        "IRO 0 1 1 " + kFriend + " Friend\r\nANS 0 OK\r\nJOI other@example.com Other\r\n"));
	ASSERT_TRUE(WaitUntil([&] { return session.GetNbContacts() == 2; }));

	EventRecorder::Holder log = EventRecorder::Create();
	EventRecorder::Holder window = EventRecorder::Create();
	session.WatchLog(log.get());
	session.Subscribe(window.get());
	switchboard.Send("BYE other@example.com\r\n");
	ASSERT_TRUE(window->WaitFor(kParticipantLeft));
	ASSERT_TRUE(log->WaitFor(kLogLine, 5));

	std::vector<std::string> lines;
	for (const BMessage& event : log->Events(kLogLine))
		lines.push_back(MsnSession::LoggedLine(event).String());
	EXPECT_EQ(lines,
	        (std::vector<std::string> { "ANS 0 " + kMe + " ******************* 11752013\r\n",
	                "IRO 0 1 1 " + kFriend + " Friend\r\n", "ANS 0 OK\r\n",
	                "JOI other@example.com Other\r\n", "BYE other@example.com\r\n" }));
	EXPECT_EQ(log->Count(kParticipantJoined), 0);
	EXPECT_EQ(window->Count(kLogLine), 0);
	EXPECT_EQ(DescribeChatEvents(window->Events()),
	        "Mcjd(friend@example.com/Friend) Mcjd(other@example.com/Other)"
	        " MctL(other@example.com)");
}


// With the window first nobody watched the log: what was held for it goes, and
// a log opened later shows the lines from then on.
TEST(ChatSessionLog, AWindowSubscribingFirstEndsTheHold)
{
	AlertRecorder alerts;
	ScriptedPeer switchboard;
	MsnChatSession session(kFriend.c_str(), "Friend", NULL);
	ASSERT_TRUE(AnswerInvitation(
	        session, switchboard, "IRO 0 1 1 " + kFriend + " Friend\r\nANS 0 OK\r\n"));
	ASSERT_TRUE(WaitUntil([&] { return session.GetNbContacts() == 1; }));

	EventRecorder::Holder window = EventRecorder::Create();
	session.Subscribe(window.get());
	ASSERT_TRUE(window->WaitFor(kParticipantJoined));
	EventRecorder::Holder log = EventRecorder::Create();
	session.WatchLog(log.get());
	switchboard.Send("JOI other@example.com Other\r\n");
	ASSERT_TRUE(window->WaitFor(kParticipantJoined, 2));
	ASSERT_TRUE(log->Sync());

	std::vector<std::string> lines;
	for (const BMessage& event : log->Events(kLogLine))
		lines.push_back(MsnSession::LoggedLine(event).String());
	EXPECT_EQ(lines, std::vector<std::string> { "JOI other@example.com Other\r\n" });
	EXPECT_EQ(window->Count(kLogLine), 0);
}


// A conversation closed just before it is destroyed (sign-out, quit) still
// says goodbye to a switchboard that reads.
TEST_F(ChatSessionTest, ALastOutGoesOutAsTheSessionIsDestroyed)
{
	MsnChatSession* chat = new MsnChatSession(kFriend.c_str(), "Friend", NULL);
	ASSERT_TRUE(chat->Connect(BNetAddress("127.0.0.1", switchboard.Port())));
	ASSERT_TRUE(switchboard.Accept());
	chat->Answer(kMe.c_str(), "auth", "1");
	ASSERT_TRUE(switchboard.Expect("ANS 0 " + kMe + " auth 1\r\n"));
	switchboard.Send("IRO 0 1 1 " + kFriend + " Friend\r\nANS 0 OK\r\n");
	ASSERT_TRUE(WaitUntil([&] { return chat->GetNbContacts() == 1 && chat->IsConnected(); }));
	chat->SendMessage("bye now");
	chat->Close();
	delete chat;
	EXPECT_TRUE(switchboard.Expect(TextMessage(1, "bye now") + "OUT\r\n"));
}

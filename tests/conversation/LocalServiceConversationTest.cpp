#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AlertRecorder.h"
#include "ConversationTestSupport.h"
#include "EventCodes.h"
#include "EventRecorder.h"
#include "LocalService.h"
#include "MsnChatSession.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "ServerSettings.h"

namespace {

// The client's server settings from path while the object lives.
class ScopedConfig {
public:
	explicit ScopedConfig(const std::string& path)
	{
		setenv("CHIRPA_CONFIG", path.c_str(), 1);
		ServerSettings::Reload();
	}

	~ScopedConfig()
	{
		unsetenv("CHIRPA_CONFIG");
		ServerSettings::Reload();
	}
};


// A signed-in user of the service with recorders on his session and store.
struct User {
	User(const char* account, const char* password)
	    : account(account)
	    , password(password)
	{
		session.Subscribe(events.get());
		session.GetSessionData()->Subscribe(events.get());
	}

	::testing::AssertionResult SignIn()
	{
		if (!session.Connect())
			return ::testing::AssertionFailure() << "no connection to the dispatch server";
		session.Login(account, password, "NLN");
		// Online once the server has echoed the initial status.
		if (!events->WaitFor(kStatusChanged))
			return ::testing::AssertionFailure() << account << " did not sign in";
		return ::testing::AssertionSuccess();
	}

	// The chat session of the nth invitation this user accepted (from 1).
	MsnChatSession* Invitation(int32 nth)
	{
		if (!events->WaitFor(kChatInvitationAccepted, nth))
			return NULL;
		void* pointer = NULL;
		events->Events(kChatInvitationAccepted)[nth - 1].FindPointer("session", &pointer);
		return static_cast<MsnChatSession*>(pointer);
	}

	const char* account;
	const char* password;
	EventRecorder::Holder events = EventRecorder::Create();
	MsnMainSession session;
};

} // namespace


namespace {

void
TalkWithoutWindows(const std::vector<std::string>& options)
{
	LocalService service(options);
	if (!service.IsAvailable())
		GTEST_SKIP() << service.Problem();
	ASSERT_TRUE(service.Start()) << service.Problem();
	ScopedConfig config(service.ConfigPath());
	AlertRecorder alerts;
	EventRecorder::Holder aliceChat = EventRecorder::Create();
	EventRecorder::Holder bobChat = EventRecorder::Create();
	EventRecorder::Holder bobSecondChat = EventRecorder::Create();

	User alice("alice@example.com", "alice");
	User bob("bob@example.com", "bob");
	ASSERT_TRUE(alice.SignIn());
	ASSERT_TRUE(bob.SignIn());

	// Alice opens the conversation as a double-click would, and types at once.
	MsnChatSession* chat = new MsnChatSession("bob@example.com", "Bob", &alice.session);
	chat->Subscribe(aliceChat.get());
	chat->Invite("bob@example.com");
	chat->SendMessage("Hello Bob, are you there?");
	chat->SendMessage("Grüße 😀");

	MsnChatSession* invited = bob.Invitation(1);
	ASSERT_NE(invited, nullptr);
	EXPECT_EQ(invited->GetAccount(), "alice@example.com");
	invited->Subscribe(bobChat.get());
	ASSERT_TRUE(bobChat->WaitFor(kTextMessageReceived, 2));
	invited->SendMessage("Yes.\nTwo lines from me.");
	ASSERT_TRUE(aliceChat->WaitFor(kTextMessageReceived));

	// Bob closes his window: Alice sees him leave and her session goes idle.
	invited->Close();
	ASSERT_TRUE(aliceChat->WaitFor(kParticipantLeft));
	EXPECT_EQ(chat->GetNbContacts(), 0);

	// Her next text asks for a new switchboard and invites Bob again.
	chat->SendMessage("Come back?");
	MsnChatSession* again = bob.Invitation(2);
	ASSERT_NE(again, nullptr);
	EXPECT_NE(again, invited);
	again->Subscribe(bobSecondChat.get());
	ASSERT_TRUE(bobSecondChat->WaitFor(kTextMessageReceived));

	EXPECT_EQ(DescribeChatEvents(bobChat->Events()),
	        "Mcjd(alice@example.com/Alice) Minm(alice@example.com/Alice/Hello Bob, are you there?)"
	        " Minm(alice@example.com/Alice/Grüße 😀)");
	EXPECT_EQ(DescribeChatEvents(bobSecondChat->Events()),
	        "Mcjd(alice@example.com/Alice) Minm(alice@example.com/Alice/Come back?)");
	ASSERT_TRUE(aliceChat->Sync());
	EXPECT_EQ(DescribeChatEvents(aliceChat->Events()),
	        "Mcjd(bob@example.com/Bob) Minm(bob@example.com/Bob/Yes.\nTwo lines from me.)"
	        " MctL(bob@example.com) Mcjd(bob@example.com/Bob)");
	EXPECT_EQ(alerts.Count(), 0);

	alice.session.Logout();
	bob.session.Logout();
}

} // namespace


// Against the service as it is and as it behaves like the public network
// (the answering side's own JOI, no dispatch step, host names, presence in
// batches).
TEST(LocalServiceConversation, TwoSignedInSessionsTalkWithoutWindows)
{
	for (const char* mode : { "", "--like-network" }) {
		SCOPED_TRACE(*mode != '\0' ? mode : "reference");
		TalkWithoutWindows(
		        *mode != '\0' ? std::vector<std::string> { mode } : std::vector<std::string> {});
		if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped())
			return;
	}
}

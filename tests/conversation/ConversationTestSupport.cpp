/*
 * Turns recorded chat events into one comparable string, and builds the protocol text that
 * conversation tests send or expect. The message builders put a byte count ahead of the payload,
 * while the sign-in helper plays the server's side of the handshake over a scripted peer, one
 * reply per client line.
 */
#include "ConversationTestSupport.h"

#include <NetAddress.h>

#include "EventCodes.h"
#include "MsnChatSession.h"
#include "MsnMainSession.h"
#include "ScriptedPeer.h"
#include "TestSupport.h"

namespace {

// A missing field reads as "", the same as an empty one; the result is a copy, so it may outlive
// the event.
std::string
Field(const BMessage& event, const char* name)
{
	const char* value = NULL;
	if (event.FindString(name, &value) != B_OK || value == NULL)
		return "";
	return value;
}

} // namespace


std::string
DescribeChatEvents(const std::vector<BMessage>& events)
{
	return EventCodes(events, [](const BMessage& event) -> std::string {
		switch (event.what) {
		case kParticipantJoined:
		case kTypingNotification:
			return "(" + Field(event, "account") + "/" + Field(event, "nickname") + ")";
		case kParticipantLeft:
			return "(" + Field(event, "account") + ")";
		case kTextMessageReceived:
			return "(" + Field(event, "account") + "/" + Field(event, "nickname") + "/"
			        + Field(event, "text") + ")";
		case kMessageUndeliverable: {
			// The server's error number, when it refused.
			std::string code = Field(event, "code");
			// Without a code the last slash goes too: (account/text), otherwise
			// (account/text/code).
			return "(" + Field(event, "account") + "/" + Field(event, "text")
			        + (code.empty() ? "" : "/" + code) + ")";
		}
		case kInvitationReceived:
		case kInvitationUndeliverable:
			return "(" + Field(event, "account") + "/" + Field(event, "body") + ")";
		default:
			return "";
		}
	});
}


std::string
TextMessage(int id, const std::string& text)
{
	// size() counts bytes, not characters, so "hello" announces 67 and a two-byte "ü" adds 2.
	return "MSG " + std::to_string(id) + " U " + std::to_string(62 + text.size()) + "\r\n"
	        + MsnChatSession::kMessageHeader + text;
}


std::string
IncomingMessage(const std::string& account, const std::string& nick, const std::string& payload)
{
	return "MSG " + account + " " + nick + " " + std::to_string(payload.size()) + "\r\n" + payload;
}


std::string
IncomingText(const std::string& account, const std::string& nick, const std::string& text)
{
	return IncomingMessage(account, nick,
	        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
	        "X-MMS-IM-Format: FN=Arial; EF=; CO=0; CS=0; PF=22\r\n\r\n"
	                + text);
}


::testing::AssertionResult
SignInWithoutPassport(MsnMainSession& session, ScriptedPeer& peer, const std::string& account)
{
	if (!session.Connect(BNetAddress("127.0.0.1", peer.Port())) || !peer.Accept())
		return ::testing::AssertionFailure() << "no connection to the notification peer";
	session.Login(account.c_str(), "password", "NLN");
	// The numbers 0 to 3 echo the ids of the client's commands, so order matters. SYN announces no
	// contacts or groups, so no list lines need to follow it.
	const std::string replies[] = {
		"VER 0 MSNP8 CVR0\r\n",
		"CVR 1 5.0.0544 5.0.0544 1.0.0000 http://download.invalid http://msn.invalid\r\n",
		"USR 2 OK " + account + " Me 1 0\r\n",
		"SYN 3 1 0 0\r\n",
	};
	for (const std::string& reply : replies) {
		std::string line = peer.ReadLine();
		// A line without its newline counts as a failed read; whatever arrived goes into the
		// failure text.
		if (line.empty() || line.back() != '\n')
			return ::testing::AssertionFailure() << "sign-in stopped after " << line;
		peer.Send(reply);
	}
	// Consuming this status command, id 4, leaves the caller's next read at id 5.
	return peer.Expect("CHG 4 NLN 0\r\n");
}

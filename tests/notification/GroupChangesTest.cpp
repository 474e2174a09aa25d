/*
 * Checks what happens when the user changes contact groups: the lines sent to the server, the
 * resulting store, the events posted to subscribers and the alerts shown. A table pairs each
 * change with its exchange of lines. A ScriptedPeer plays that exchange on a real connection,
 * after which store, events and alerts are flattened to strings and compared with the row's. A
 * second test checks the encoding of group names alone and needs no connection.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <Message.h>
#include <NetAddress.h>

#include "AlertRecorder.h"
#include "EventCodes.h"
#include "EventRecorder.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "NotificationTestSupport.h"
#include "ScriptedPeer.h"

namespace {

// The texts of the group-change events, in order.
std::string
GroupOutcomes(const std::vector<BMessage>& events)
{
	std::string outcomes;
	for (const BMessage& event : events) {
		// Events of other kinds are skipped, so a row names only the outcomes of its change and
		// not what connecting posts.
		if (event.what != kGroupChangeDone && event.what != kGroupChangeRefused)
			continue;
		// An event without a text still counts: it shows as a bare "done: " or "refused: ".
		BString text;
		event.FindString("text", &text);
		if (!outcomes.empty())
			outcomes += " | ";
		outcomes += (event.what == kGroupChangeDone ? "done: " : "refused: ");
		outcomes += text.String();
	}
	return outcomes;
}

} // namespace


// Each case starts from a store with two groups and Bob in group 1, lets the
// user make one change and plays the server's side line by line: what the
// client must send, and what the server answers.
TEST(GroupChanges, EachCommandWaitsForItsAnswerAndErrorsAreAlerts)
{
	// One command and its answer, played strictly in turn: the next command is read only after
	// this answer has gone out. Both strings carry their own line ending.
	struct Exchange {
		std::string expected; // sent by the client
		std::string answer; // the server's reply
	};
	struct Case {
		const char* name;
		std::function<void(MsnMainSession&)> change;
		std::vector<Exchange> exchanges;
		std::string store;
		std::string outcomes;
		std::string alerts;
	};
	// The store as the loop below prepares it, in DescribeStore's form. Rows whose change is
	// refused expect exactly this text, so a refusal must leave nothing half done.
	const std::string start = "nick= account= status= policy=0 privacy=0 | g0 Other Contacts:"
	                          " | g1 Friends: bob@x.net | fl: bob@x.net/Bob B/FLN";
	// Ids go up by one per command, starting at 1 in each row because VER took 0. In the answer
	// "ADG 1 12 Work%20mates 4 0" the 4 is the new group's index, which the expected store shows
	// as g4.
	const Case cases[] = {
		{ "ADG adds the group the server numbered, the name encoded",
		        [](MsnMainSession& s) { EXPECT_TRUE(s.AddGroup("Work mates")); },
		        { { "ADG 1 Work%20mates 0\r\n", "ADG 1 12 Work%20mates 4 0\r\n" } },
		        "nick= account= status= policy=0 privacy=0 | g0 Other Contacts: | g1 Friends:"
		        " bob@x.net | g4 Work mates: | fl: bob@x.net/Bob B/FLN",
		        "done: ADG 1 12 Work%20mates 4 0", "" },
		{ "REG renames", [](MsnMainSession& s) { EXPECT_TRUE(s.RenameGroup(1, "Best friends")); },
		        { { "REG 1 1 Best%20friends 0\r\n", "REG 1 12 1 Best%20friends 0\r\n" } },
		        "nick= account= status= policy=0 privacy=0 | g0 Other Contacts: | g1 Best friends:"
		        " bob@x.net | fl: bob@x.net/Bob B/FLN",
		        "done: REG 1 12 1 Best%20friends 0", "" },
		{ "a move adds to the new group and removes from the old one after the answer",
		        [](MsnMainSession& s) { s.MoveContact("bob@x.net", 1, 0); },
		        { { "ADD 1 FL bob@x.net Bob%20B 0\r\n", "ADD 1 FL 12 bob@x.net Bob%20B 0\r\n" },
		                { "REM 2 FL bob@x.net 1\r\n", "REM 2 FL 13 bob@x.net 1\r\n" } },
		        "nick= account= status= policy=0 privacy=0 | g0 Other Contacts: bob@x.net"
		        " | g1 Friends: | fl: bob@x.net/Bob B/FLN",
		        "done: REM 2 FL 13 bob@x.net 1", "" },
		{ "removing a group moves its members to group 0 first",
		        [](MsnMainSession& s) { s.RemoveGroup(1); },
		        { { "ADD 1 FL bob@x.net Bob%20B 0\r\n", "ADD 1 FL 12 bob@x.net Bob%20B 0\r\n" },
		                { "REM 2 FL bob@x.net 1\r\n", "REM 2 FL 13 bob@x.net 1\r\n" },
		                { "RMG 3 1\r\n", "RMG 3 14 1\r\n" } },
		        "nick= account= status= policy=0 privacy=0 | g0 Other Contacts: bob@x.net"
		        " | fl: bob@x.net/Bob B/FLN",
		        "done: RMG 3 14 1", "" },
		{ "an error answering a step drops the rest of the change",
		        [](MsnMainSession& s) { s.MoveContact("bob@x.net", 1, 7); },
		        { { "ADD 1 FL bob@x.net Bob%20B 7\r\n", "224 1\r\n" } }, start,
		        "refused: There is no such group.", "224: There is no such group." },
		{ "228, 229 and 230 have their sentences",
		        [](MsnMainSession& s) {
		            // All three changes are asked for before the server answers the first. A
		            // refusal ends only its own change, so ids 1, 2 and 3 all reach the server.
		            s.AddGroup("Friends");
		            // 61 characters is a length GroupNameForWire still lets through, so this
		            // refusal has to come from the server's 229.
		            s.AddGroup(BString().SetTo('x', 61));
		            s.RemoveGroup(0);
		        },
		        { { "ADG 1 Friends 0\r\n", "228 1\r\n" },
		                { "ADG 2 " + std::string(61, 'x') + " 0\r\n", "229 2\r\n" },
		                { "RMG 3 0\r\n", "230 3\r\n" } },
		        start,
		        "refused: A group with that name exists already. | refused: The group name is too"
		        " long. | refused: This group cannot be removed.",
		        "228: A group with that name exists already., 229: The group name is too long., "
		        "230: This group cannot be removed." },
		{ "any other error answering a group command is said with its number",
		        [](MsnMainSession& s) { s.AddGroup("Family"); },
		        { { "ADG 1 Family 0\r\n", "500 1\r\n" } }, start,
		        "refused: The server refused the change (code 500).",
		        "500: The server refused the change (code 500)." },
	};

	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// Built before the session and destroyed after it, so the recorder is in place for the
		// session's whole life.
		AlertRecorder alerts;
		ScriptedPeer server;
		MsnMainSession session;
		MsnMainSessionData* store = session.GetSessionData();
		// The store is filled directly, before connecting, which gives the start text without a
		// contact list from the server.
		store->AddGroup("Other Contacts", 0);
		store->AddGroup("Friends", 1);
		store->AddContact("bob@x.net", "Bob B", MsnMainSessionData::kForwardList, 1);
		EventRecorder::Holder events = EventRecorder::Create();
		session.Subscribe(events.get());
		ASSERT_TRUE(session.Connect(BNetAddress("127.0.0.1", server.Port())));
		ASSERT_TRUE(server.Accept());
		session.Login("user@example.com", "pw", "NLN");
		// VER is read but left unanswered, so the sign-in stops here and no command of its own
		// mixes with the row's.
		ASSERT_TRUE(server.Expect("VER 0 MSNP8 CVR0\r\n"));

		c.change(session);
		for (const Exchange& exchange : c.exchanges) {
			ASSERT_TRUE(server.Expect(exchange.expected));
			server.Send(exchange.answer);
		}
		// Handled in order: once the server's last line is, the outcome is known.
		server.Send("CHL 0 15570131571988941333\r\n");
		// Only the command is compared, because the digest behind it plays no part in these cases.
		ASSERT_EQ(server.ReadLine().substr(0, 4), "QRY ");
		ASSERT_TRUE(events->Sync());

		EXPECT_EQ(DescribeStore(store), c.store);
		EXPECT_EQ(GroupOutcomes(events->Events()), c.outcomes);
		// Alerts are joined as title and text, the title being the error number: "224: There is no
		// such group."
		std::string shown;
		for (const AlertRecorder::Alert& alert : alerts.Alerts()) {
			if (!shown.empty())
				shown += ", ";
			shown += std::string(alert.title.String()) + ": " + alert.text.String();
			EXPECT_FALSE(alert.synchronous);
		}
		EXPECT_EQ(shown, c.alerts);
	}
}


// GroupNameForWire returns the encoded name, or an empty string for a name that must not be sent.
// The last two rows mark the limit: 61 characters pass, 62 do not. A space becomes %20, and an
// empty name is refused like one that is too long.
TEST(GroupChanges, NamesThatCannotBeSentAreRefusedBeforeTheWire)
{
	struct Case {
		std::string name;
		BString wire; // "" when refused
	};
	BString sixtyOne;
	sixtyOne.SetTo('x', 61);
	const Case cases[] = {
		{ "", "" },
		{ "Friends", "Friends" },
		{ "Work mates", "Work%20mates" },
		{ sixtyOne.String(), sixtyOne },
		{ std::string(sixtyOne.String()) + "y", "" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(MsnMainSession::GroupNameForWire(c.name.c_str()), c.wire);
	}
}

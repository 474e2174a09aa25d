/*
 * Checks how a signed-in session reacts to lines from the server, with a scripted peer on the
 * local host in the server's place. A table gives for each case the lines to send and everything
 * expected of them: the answers, the state of the store, the events, the alerts and whether the
 * connection ends. One loop runs all rows, each with a new peer, session and recorders, so no row
 * depends on another. Results are compared as text, which also fixes their order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <NetAddress.h>

#include "AlertRecorder.h"
#include "EventCodes.h"
#include "EventRecorder.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "NotificationTestSupport.h"
#include "ScriptedPeer.h"

namespace {

const std::string kAccount = "user@example.com";
// The description of a store that nothing has changed, expected by the rows whose lines must leave
// no mark.
const std::string kEmpty = "nick= account= status= policy=0 privacy=0 | fl:";

size_t
CountLines(const std::string& text)
{
	size_t count = 0;
	// Each search starts behind the last line end found, so "a\r\nb\r\n" gives 2. Text after the
	// last line end is not counted, which matters for a digest that has none.
	for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
		count++;
	return count;
}

} // namespace


// Each case signs in as far as VER, lets the server send its lines, and then a
// challenge whose answer shows that everything before it has been handled.
TEST(Dispatcher, HandlesEachServerLineAsItsRowSays)
{
	struct Case {
		const char* name;
		std::string lines;
		std::string sent; // the session's answers, ids from 1
		std::string store;
		std::string events; // session and store events, 'logC' left out
		std::string alerts; // title: text (sync|async), in order
		// When true, the session must close the connection and no answer to the challenge is
		// expected. The 911 row also sends a CHG after the error; the status has to stay empty, so
		// lines behind the failure are no longer handled.
		bool disconnects;
	};
	// The answer to the challenge: the MD5 of its digits followed by a fixed string, as 32 hex
	// characters with no line end after them.
	const std::string qry
	        = "QRY 1 msmsgs@msnmsgr.com 32\r\n" + Md5Hex("15570131571988941333Q1P7W2E4J9R8U3S5");
	const Case cases[] = {
		{ "VER is answered with CVR and the account as entered", "VER 0 MSNP8 CVR0\r\n",
		        "CVR 1 0x0409 win 4.10 i386 MSNMSGR 5.0.0544 MSMSGS " + kAccount + "\r\n", kEmpty,
		        "", "", false },
		{ "CVR is answered with USR TWN I", "CVR 0 5.0.0544 5.0.0544 1.0 x y\r\n",
		        "USR 1 TWN I " + kAccount + "\r\n", kEmpty, "", "", false },
		{ "USR OK stores the decoded nickname, then the account",
		        "USR 5 OK " + kAccount + " My%20Name%2521 1 0\r\n", "SYN 1 0\r\n",
		        "nick=My Name%21 account=user@example.com status= policy=0 privacy=0 | fl:",
		        "MnCh MaCh Masf", "", false },
		{ "SYN sets the initial status; an empty list is synchronised at once", "SYN 4 12 0 0\r\n",
		        "CHG 1 NLN 0\r\n", kEmpty, "Msyn", "", false },
		{ "CHG and REA confirm the own status and nickname",
		        "CHG 5 AWY 0\r\nREA 6 13 user@example.com New%20Nick\r\n", "",
		        "nick=New Nick account= status=AWY policy=0 privacy=0 | fl:", "MsCh MnCh", "",
		        false },
		{ "CHL is answered with QRY and the digest alone", "CHL 0 15570131571988941333\r\n", qry,
		        kEmpty, "", "", false },
		{ "GTC and BLP set policy and privacy; other values do nothing",
		        "GTC A\r\nBLP BL\r\nGTC X\r\nBLP XL\r\n", "",
		        "nick= account= status= policy=1 privacy=1 | fl:", "Mpol Mpri", "", false },
		{ "GTC N and BLP AL clear them", "GTC A\r\nBLP BL\r\nGTC N\r\nBLP AL\r\n", "", kEmpty,
		        "Mpol Mpri Mpol Mpri", "", false },
		{ "LSG decodes the name; LST files under every group of its list",
		        "LSG 0 Other%20Contacts 0\r\nLSG 3 Work 0\r\nLST a@x.net A%20A 11 0,3\r\n"
		        "LST b@x.net B 1 3\r\nLST c@x.net C 1\r\n",
		        "",
		        "nick= account= status= policy=0 privacy=0 | g0 Other Contacts: a@x.net c@x.net"
		        " | g3 Work: a@x.net b@x.net | fl: a@x.net/A A/FLN b@x.net/B/FLN c@x.net/C/FLN",
		        "Mgrp Mgrp MliC(a@x.net:AL,RL,FL) Mctc(a@x.net) MliC(b@x.net:FL) MliC(c@x.net:FL)",
		        "", false },
		{ "ILN and NLN take their fields from their own positions; FLN takes the contact off",
		        "ILN 7 BSY a%40x.net A%20A\r\nNLN AWY b@x.net B\r\nFLN a%40x.net\r\n", "",
		        "nick= account= status= policy=0 privacy=0 | fl: a@x.net/A A/FLN b@x.net/B/AWY",
		        "MliC(a@x.net:FL) MliC(b@x.net:FL) Mctc(a@x.net)", "", false },
		{ "ADD RL, with a serial or without, stores the contact, then announces the decoded "
		  "account",
		        "ADD 0 RL 13 new%2Bone@x.net New 0\r\nADD 0 RL dave@x.net Dave%20D\r\n", "", kEmpty,
		        "MliC(new+one@x.net:RL) McaN(new+one@x.net) MliC(dave@x.net:RL) McaN(dave@x.net)",
		        "", false },
		{ "ADD of something that is no account is ignored",
		        "ADD 0 RL Dave D\r\nADD 0 RL 13 new%20one@x.net New 0\r\n"
		        "ADD 0 RL a%0D%0AOUT@x.net A\r\nADD 0 RL 14 a@b@x.net A\r\nADD 0 FL 15 @x.net X "
		        "0\r\n",
		        "", kEmpty, "", "", false },
		{ "ADD FL files under its group; ADD to another list does nothing",
		        "LSG 2 Friends 0\r\nADD 8 FL 14 a@x.net A 2\r\nADD 9 XL 15 b@x.net B 0\r\n", "",
		        "nick= account= status= policy=0 privacy=0 | g2 Friends: a@x.net | fl: "
		        "a@x.net/A/FLN",
		        "Mgrp MliC(a@x.net:FL)", "", false },
		{ "REM takes the contact off the named list only",
		        "LST a@x.net A 5 0\r\nREM 9 BL 16 a@x.net\r\nREM 10 XL 17 a@x.net\r\n", "",
		        "nick= account= status= policy=0 privacy=0 | fl: a@x.net/A/FLN",
		        "MliC(a@x.net:BL,FL) MblD(a@x.net)", "", false },
		{ "ignored commands, odd third fields and MSG with its payload change nothing",
		        "QRY 7\r\nPRP MFN Me\r\nBPR PHH 123\r\nMSG Hotmail Hotmail 17\r\nLST z@x.net Z "
		        "1\r\n"
		        "UBX 1 2\r\n500 3\r\n715 4\r\nXFR 3 XX 1.2.3.4:1863 0\r\nUSR 4 MD5 S x\r\n"
		        "QNG 50\r\n",
		        "", kEmpty, "", "", false },
		{ "OUT SSD tells that the server is going down, without an alert", "OUT SSD\r\n", "",
		        kEmpty, "Mssd", "", false },
		{ "201, 208 and 913 show their alerts without waiting for them",
		        "201 5\r\n208 6\r\n913 7\r\n", "", kEmpty, "",
		        "201: Not a valid account (async), 208: Not a valid account (async), "
		        "913: You can not send messages while your status is hidden (async)",
		        false },
		{ "OUT OTH shows its alert without waiting, then signs out elsewhere", "OUT OTH\r\n", "",
		        kEmpty, "Msou",
		        "OTH: You are disconnected because you have signed in at another location (async)",
		        false },
		{ "911 fails the sign-in and disconnects", "911 2\r\nCHG 3 NLN 0\r\n", "", kEmpty, "Mauf",
		        "", true },
		{ "731 fails the sign-in and disconnects", "731 2\r\n", "", kEmpty, "Mauf", "", true },
		{ "923 (account not allowed) fails the sign-in", "923 2\r\n", "", kEmpty, "Mauf", "",
		        true },
		{ "924 (account not verified) fails the sign-in", "924 2\r\n", "", kEmpty, "Mauf", "",
		        true },
	};

	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		AlertRecorder alerts;
		ScriptedPeer server;
		MsnMainSession session;
		EventRecorder::Holder events = EventRecorder::Create();
		// One recorder listens to both the session and its data, so their events end up in a
		// single sequence. It subscribes before Connect to miss none.
		session.Subscribe(events.get());
		session.GetSessionData()->Subscribe(events.get());
		ASSERT_TRUE(session.Connect(BNetAddress("127.0.0.1", server.Port())));
		ASSERT_TRUE(server.Accept());
		// The status given here is the one that the SYN row expects back in "CHG 1 NLN 0".
		session.Login(kAccount.c_str(), "pw", "NLN");
		// VER uses up id 0, which is why the expected answers count from 1. Waiting for it also
		// keeps it out of the comparison below.
		ASSERT_TRUE(server.Expect("VER 0 MSNP8 CVR0\r\n"));

		// All lines go out in one piece, so the session has to find the line ends and the payload
		// length by itself.
		server.Send(c.lines + "CHL 0 15570131571988941333\r\n");
		if (c.disconnects) {
			EXPECT_TRUE(server.WaitForClientClose());
		} else {
			std::string answer = qry;
			// The id is the character at index 4 of "QRY 1", and each line sent before takes one
			// id. After "SYN 1 0" the challenge is answered with QRY 2; if nothing was sent it
			// stays QRY 1. The CHL row expects two answers, the second directly behind the first
			// digest. Only one character is replaced, which is enough while the rows expect so few
			// lines.
			answer.replace(4, 1, std::to_string(1 + CountLines(c.sent)));
			EXPECT_TRUE(server.Expect(c.sent + answer));
		}
		// Lets the recorder catch up before its events are read.
		ASSERT_TRUE(events->Sync());

		EXPECT_EQ(DescribeStore(session.GetSessionData()), c.store);
		EXPECT_EQ(DescribeEvents(events->Events()), c.events);
		// Joins the alerts in the order shown, in the form used by the table. It stays empty when
		// there were none, so an unexpected alert fails its row too.
		std::string shown;
		for (const AlertRecorder::Alert& alert : alerts.Alerts()) {
			if (!shown.empty())
				shown += ", ";
			shown += std::string(alert.title.String()) + ": " + alert.text.String()
			        + (alert.synchronous ? " (sync)" : " (async)");
			EXPECT_STREQ(alert.button.String(), "Ok");
			EXPECT_EQ(alert.buttonCount, 1);
			EXPECT_EQ(alert.width, B_WIDTH_AS_USUAL);
			EXPECT_EQ(alert.type, B_INFO_ALERT);
		}
		EXPECT_EQ(shown, c.alerts);
	}
}

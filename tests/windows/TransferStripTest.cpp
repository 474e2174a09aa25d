/*
 * Runs a chat window against a scripted switchboard and checks the strip of file transfer rows it
 * shows between transcript and input line. Events, invitations or drops go in; StateOf then copies
 * the strip, the layout and the transcript out in one go, and the tests compare such snapshots.
 * Since the window works in its own thread, a test waits for a state or lets the window settle
 * before it looks. The first test carries a whole transfer between two parties, the others feed
 * one window whose session is never connected.
 */
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Application.h>
#include <Button.h>
#include <Message.h>
#include <NetAddress.h>
#include <TextView.h>

#include "ChatWindow.h"
#include "CommandCodes.h"
#include "EventRecorder.h"
#include "GuiDriver.h"
#include "MsnChatSession.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "ScriptedPeer.h"
#include "TransferCodes.h"
#include "TransferManager.h"
#include "TransferStrip.h"
#include "XTest.h"

namespace {

// Used both to wrap what Alice says and to strip what the window sends. The blank line at its end
// parts the headers from the invitation body.
const std::string kInviteHeader
        = "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsinvite; charset=UTF-8\r\n\r\n";


// Holds copies, so a snapshot can be compared with a later one after the window has changed. In
// the row tests a progress of -1 goes with an offered or failed row, and 0 to 1 is the part done.
struct StripState {
	int32 rows = 0;
	bool hidden = true;
	BString text;
	BString buttons;
	float progress = -1;
	BRect strip;
	BRect transcript;
	BRect input;
	BRect button; // the first button of the first row, in window coordinates
	BString transcriptText;
};


StripState
StateOf(int32 token)
{
	StripState state;
	GuiDriver::With(token, [&](BWindow* window) {
		TransferStrip* strip = static_cast<TransferStrip*>(window->FindView("transferstrip"));
		state.rows = strip->CountRows();
		state.hidden = strip->IsHidden();
		// Row 0 is asked for even when the strip has no rows, as before an offer and after Clear.
		state.text = strip->RowText(0);
		state.buttons = strip->RowButtons(0);
		state.progress = strip->RowProgress(0);
		state.strip = strip->Frame();
		state.transcript = window->FindView("scrollview")->Frame();
		state.input = window->FindView("textcontrol")->Frame();
		if (strip->CountChildren() > 0) {
			BView* button = strip->ChildAt(0);
			// This climbs one level, from the strip to its parent. The result serves as a click
			// position in the window as long as that parent starts at the window's origin.
			state.button = strip->ConvertToParent(button->Frame());
		}
		state.transcriptText = static_cast<BTextView*>(window->FindView("textview"))->Text();
	});
	return state;
}


// The invitation body of the next MSG the client writes to the switchboard.
std::string
NextInvitation(ScriptedPeer& switchboard)
{
	// The last word of a MSG line is the length of the payload: from "MSG 1 N 152\r\n" stoul takes
	// 152 and stops at the line end. The payload is read by that count because it has line breaks
	// of its own and no end mark. Another command or other headers give an empty string, in which
	// the caller's search then finds nothing.
	std::string line = switchboard.ReadLine();
	size_t last = line.rfind(' ');
	if (line.rfind("MSG ", 0) != 0 || last == std::string::npos)
		return "";
	std::string payload = switchboard.ReadBytes(std::stoul(line.substr(last + 1)));
	if (payload.rfind(kInviteHeader, 0) != 0)
		return "";
	return payload.substr(kInviteHeader.size());
}


// The fixture is built anew for each test and destroyed after the test body, so the application
// exists before the sessions and recorders declared there and outlives them.
class TransferStripTest : public testing::Test {
protected:
	BApplication app { "application/x-vnd.Chirpa-transfer-strip-test" };
};

} // namespace


TEST_F(TransferStripTest, AFileOfferedInTheConversationIsAcceptedAndArrives)
{
	// HOME must be set, as a std::string cannot be built from a null pointer. The received copy is
	// looked for below the same directory, in Downloads.
	std::string source = std::string(getenv("HOME")) + "/holiday.bin";
	std::string content;
	// The pattern repeats every 23 bytes, which divides no power of two, so blocks of such a size
	// that were swapped or lost would change the content.
	for (int i = 0; i < 300000; i++)
		content += static_cast<char>('a' + i % 23);
	// The stream is a temporary, so the file is flushed and closed at the end of this statement,
	// before it is offered.
	std::ofstream(source, std::ios::binary) << content;

	MsnMainSession main;
	main.GetSessionData()->SetAccount("bob@example.com");
	// Owned by main, which frees it.
	MsnChatSession* session = new MsnChatSession("alice@example.com", "Alice", &main);
	ScriptedPeer switchboard;

	// Alice's side is a manager of the test's own; what she says the test
	// carries to the switchboard, and what Bob's window answers back to her.
	std::mutex aliceLock;
	std::vector<std::string> aliceSays;
	EventRecorder::Holder aliceEvents = EventRecorder::Create("alice");
	// Declared after the lock, the list and the recorder that it uses, so it is destroyed before
	// them.
	TransferManager alice(
	        "alice@example.com",
	        [&](const BString& body) {
		        std::lock_guard<std::mutex> guard(aliceLock);
		        aliceSays.push_back(body.String());
	        },
	        [] { return BString("127.0.0.1"); }, BMessenger(aliceEvents.get(), aliceEvents.get()));
	auto carry = [&] {
		// Held over both sending and clearing; otherwise a body queued between the two would be
		// dropped unsent.
		std::lock_guard<std::mutex> guard(aliceLock);
		for (const std::string& body : aliceSays) {
			// The length counts the bytes of headers and body together, without the command line.
			switchboard.Send("MSG alice@example.com Alice "
			        + std::to_string(kInviteHeader.size() + body.size()) + "\r\n" + kInviteHeader
			        + body);
		}
		aliceSays.clear();
	};

	GuiDriver::Run(app, [&] {
		ChatWindow* window = new ChatWindow(session, NULL, "Alice");
		int32 token = window->Token();
		window->Show();
		XTest::WindowId id = XTest::FindWindow("Alice");
		ASSERT_NE(id, 0u);
		ASSERT_TRUE(session->Connect(BNetAddress("127.0.0.1", switchboard.Port())));
		ASSERT_TRUE(switchboard.Accept());
		session->Answer("bob@example.com", "849102291.520491113", "11752013");
		// The script sends its answer only after this line has come, and the answer repeats the
		// transaction id 0 seen here.
		ASSERT_TRUE(switchboard.Expect("ANS 0 bob@example.com 849102291.520491113 11752013\r\n"));
		switchboard.Send("IRO 0 1 1 alice@example.com Alice\r\nANS 0 OK\r\n");
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return session->IsConnected(); }));
		GuiDriver::Settle(token);
		// The layout without a strip, the measure for the two transcript checks further down.
		StripState empty = StateOf(token);
		EXPECT_EQ(empty.rows, 0);
		EXPECT_TRUE(empty.hidden);

		BString error;
		// A cookie of 0 means the offer failed, with the reason in error. The same cookie later
		// names the row to clear.
		uint32 cookie = alice.Offer(source.c_str(), "bob@example.com", &error);
		ASSERT_NE(cookie, 0u) << error.String();
		carry();
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return StateOf(token).rows == 1; }));
		StripState offered = StateOf(token);
		EXPECT_FALSE(offered.hidden);
		// 300000 bytes / 1024 = 292.97, shown as 293.0 KB.
		EXPECT_EQ(offered.text, "alice@example.com offers holiday.bin (293.0 KB)");
		EXPECT_EQ(offered.buttons, "Accept|Decline");
		EXPECT_NE(offered.transcriptText.FindFirst(
		                  "alice@example.com offers you the file holiday.bin"),
		        -1);
		// Between the transcript and the input line, which moved up for it.
		EXPECT_GT(offered.strip.top, offered.transcript.bottom);
		EXPECT_LT(offered.strip.bottom, offered.input.top);
		// The transcript gives up exactly the height of one row.
		EXPECT_EQ(offered.transcript.bottom, empty.transcript.bottom - TransferStrip::kRowHeight);
		GuiDriver::Screenshot(token, "chat-window-file-offered");

		// A real click on Accept.
		ASSERT_TRUE(XTest::Click(id, static_cast<int>(offered.button.left + 10),
		        static_cast<int>(offered.button.top + 8)));
		std::string accept = NextInvitation(switchboard);
		ASSERT_NE(accept.find("Invitation-Command: ACCEPT"), std::string::npos) << accept;
		alice.HandleInvitation("bob@example.com", accept.c_str());
		// carry() sends only what is queued at that moment, so it has to wait until Alice has
		// taken in the acceptance.
		ASSERT_TRUE(aliceEvents->WaitFor(kTransferAccepted));
		carry();

		ASSERT_TRUE(GuiDriver::WaitUntil(
		        [&] { return StateOf(token).text.FindFirst("Received") == 0; }));
		StripState done = StateOf(token);
		EXPECT_EQ(done.text, "Received holiday.bin (293.0 KB) \xe2\x80\x94 ");
		EXPECT_EQ(done.buttons, "Open folder|Clear");
		EXPECT_EQ(done.progress, 1.0f);
		EXPECT_NE(done.transcriptText.FindFirst("Received holiday.bin (293.0 KB)."), -1);
		EXPECT_EQ(ReadFile(std::string(getenv("HOME")) + "/Downloads/holiday.bin"), content);
		ASSERT_TRUE(aliceEvents->WaitFor(kTransferCompleted));
		GuiDriver::Screenshot(token, "chat-window-file-received");

		// Clear takes the row away and the strip with it.
		BMessage clear(kTransferClear);
		// The cast keeps the bits of the unsigned cookie, since the message field is a signed
		// int32.
		clear.AddInt32("cookie", static_cast<int32>(cookie));
		window->PostMessage(&clear);
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return StateOf(token).rows == 0; }));
		StripState cleared = StateOf(token);
		EXPECT_TRUE(cleared.hidden);
		EXPECT_EQ(cleared.transcript.bottom, empty.transcript.bottom);
	});
}


TEST_F(TransferStripTest, RowsFollowTheTransferEvents)
{
	struct Step {
		uint32 what;
		const char* text;
		const char* buttons;
		float progress;
	};
	// Declared outside the body, so the window has its session for as long as Run lasts.
	MsnChatSession session("bob@example.com", "Bob", NULL);
	GuiDriver::Run(app, [&] {
		ChatWindow* window = new ChatWindow(&session, NULL, "Bob");
		int32 token = window->Token();
		window->Show();
		const Step steps[] = {
			{ kTransferOffered,
			        "notes.txt (2.0 MB) \xe2\x80\x94 waiting for bob@example.com to accept",
			        "Cancel", -1 },
			{ kTransferAccepted, "notes.txt (2.0 MB) \xe2\x80\x94 connecting", "Cancel", 0 },
			{ kTransferProgress,
			        "notes.txt (2.0 MB) \xe2\x80\x94 512.0 KB of 2.0 MB, 256.0 KB/s, 6 s left",
			        "Cancel", 0.25f },
			{ kTransferFailed,
			        "notes.txt (2.0 MB) \xe2\x80\x94 bob@example.com cancelled the transfer.",
			        "Clear", -1 },
		};
		for (const Step& step : steps) {
			BMessage event(step.what);
			// The same cookie in all steps makes them events of one transfer, which is why reading
			// row 0 is enough.
			event.AddInt32("cookie", 77);
			event.AddBool("outgoing", true);
			event.AddString("account", "bob@example.com");
			event.AddString("name", "notes.txt");
			// The figures agree with each other: 512 KB of 2048 KB is 0.25, and the 1536 KB left
			// at 256 KB/s take 6 seconds. All steps carry all fields, and the row shows those that
			// suit its state.
			event.AddInt64("size", 2 * 1024 * 1024);
			event.AddInt64("bytes", 512 * 1024);
			event.AddInt64("rate", 256 * 1024);
			event.AddInt64("remaining", 6);
			event.AddString("reason", "bob@example.com cancelled the transfer.");
			window->PostMessage(&event);
			// PostMessage returns before the window has handled the event.
			GuiDriver::Settle(token);
			StripState state = StateOf(token);
			SCOPED_TRACE(step.text);
			EXPECT_EQ(state.text, step.text);
			EXPECT_EQ(state.buttons, step.buttons);
			EXPECT_FLOAT_EQ(state.progress, step.progress);
		}
		EXPECT_NE(
		        StateOf(token).transcriptText.FindFirst(
		                "notes.txt (2.0 MB) \xe2\x80\x94 bob@example.com cancelled the transfer."),
		        -1);
	});
}


// A file offered while the conversation cannot carry it: the offer's row
// says so instead of waiting for an answer that cannot come.
TEST_F(TransferStripTest, AnOfferThatCannotBeDeliveredFailsItsRow)
{
	std::string source = std::string(getenv("HOME")) + "/unsent.txt";
	// Ten characters, hence the "10 bytes" expected below.
	std::ofstream(source) << "never sent";
	MsnChatSession session("bob@example.com", "Bob", NULL);
	GuiDriver::Run(app, [&] {
		ChatWindow* window = new ChatWindow(&session, NULL, "Bob");
		int32 token = window->Token();
		window->Show();
		BMessage chosen(kFileChosen);
		chosen.AddString("path", source.c_str());
		window->PostMessage(&chosen);
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return StateOf(token).rows == 1; }));
		EXPECT_EQ(StateOf(token).buttons, "Cancel");
		// No switchboard ever comes: what waited for it is given up.
		session.Disconnect();
		// The row count stays at 1 when the offer fails, so the change of button is what shows it.
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return StateOf(token).buttons == "Clear"; }));
		StripState failed = StateOf(token);
		EXPECT_EQ(failed.text,
		        "unsent.txt (10 bytes) \xe2\x80\x94 The offer could not be delivered.");
		EXPECT_NE(failed.transcriptText.FindFirst(
		                  "unsent.txt (10 bytes) \xe2\x80\x94 The offer could not be delivered."),
		        -1);
	});
}


// Files dragged from a file manager onto the transcript are offered; what
// is not a local file is not.
TEST_F(TransferStripTest, FilesDroppedOnTheWindowAreOffered)
{
	std::string home = getenv("HOME");
	std::ofstream(home + "/dropped one.txt") << "one";
	std::ofstream(home + "/two.txt") << "two";
	MsnChatSession session("bob@example.com", "Bob", NULL);
	GuiDriver::Run(app, [&] {
		ChatWindow* window = new ChatWindow(&session, NULL, "Bob");
		int32 token = window->Token();
		window->Show();
		XTest::WindowId id = XTest::FindWindow("Bob");
		ASSERT_NE(id, 0u);
		GuiDriver::Settle(token);
		// Read after the window has settled, so that the drop point lies inside the transcript.
		BRect transcript = StateOf(token).transcript;
		int x = static_cast<int>(transcript.left + 40);
		int y = static_cast<int>(transcript.top + 30);

		// A folder and a web page are no files to send.
		ASSERT_TRUE(XTest::DropUriList(id, x, y, "file://" + home + "\r\nhttp://example.com/\r\n"));
		// Waiting for zero rows would succeed at once and prove nothing, so the window is given
		// time to handle the drop first.
		GuiDriver::Settle(token);
		EXPECT_EQ(StateOf(token).rows, 0);

		// The list holds URIs, so the blank travels as %20 and must come out as a blank in the
		// row's text.
		ASSERT_TRUE(XTest::DropUriList(id, x, y,
		        "file://" + home + "/dropped%20one.txt\r\nfile://" + home + "/two.txt\r\n"));
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return StateOf(token).rows == 2; }));
		StripState offered = StateOf(token);
		// StateOf reads the text of the first row only; the second file is checked through the
		// transcript.
		EXPECT_EQ(offered.text,
		        "dropped one.txt (3 bytes) \xe2\x80\x94 waiting for bob@example.com to accept");
		EXPECT_NE(offered.transcriptText.FindFirst("You offer dropped one.txt (3 bytes)."), -1);
		EXPECT_NE(offered.transcriptText.FindFirst("You offer two.txt (3 bytes)."), -1);
		// Left by the first drop: it made no row but did write a line. The search does not tell
		// which of its two entries wrote it.
		EXPECT_NE(offered.transcriptText.FindFirst("cannot be read"), -1);
	});
}

/*
 * Runs a real MsnSession against a ScriptedPeer that plays the server on the loopback address.
 * Commands go from the test through the session to the peer. What the peer sends comes back
 * through the receive thread to HandleMessage, which stores it and runs the test's own reaction.
 * Connecting, accepting on the peer and starting the receive thread follow in that order. Events
 * and log lines arrive at an EventRecorder on yet another thread, so a test waits for a handled
 * count, an event or a Sync before it compares.
 */
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <NetAddress.h>
#include <OS.h>
#include <String.h>

#include "AlertRecorder.h"
#include "EventCodes.h"
#include "EventRecorder.h"
#include "MsnSession.h"
#include "ScriptedPeer.h"
#include "ServerSettings.h"
#include "TempConfig.h"

namespace {

// Copies by pointer and length, so a NUL inside a message survives. Going through String() alone
// would cut the text there, and frames with a NUL would compare wrongly.
std::string
Text(const BString& string)
{
	return std::string(string.String(), string.Length());
}


// A session that records what its receive thread hands on and can run a
// test's reaction inside the handler, as the protocol handlers do.
class TestSession : public MsnSession {
public:
	// The thread must end while this class is still whole: it calls HandleMessage, which uses the
	// lock, the vector and onMessage, and all of these are gone by the time the base destructor
	// runs.
	~TestSession() override { StopReceiveThread(); }

	// Drops the thread id or error that the base class returns, so a thread that failed to start
	// shows only as a wait that times out.
	void Start() { StartReceiveThread(); }
	void Stop() { StopReceiveThread(); }

	// Runs on the receive thread. The message is stored and the waiters are woken before onMessage
	// is called, so WaitForHandled may return while the reaction is still running.
	void HandleMessage(BString message) override
	{
		{
			// Held for the append alone. A reaction may block for long, and with the lock still
			// taken Handled and WaitForHandled would block with it.
			std::lock_guard<std::mutex> guard(handledLock);
			handled.push_back(Text(message));
		}
		handledChanged.notify_all();
		if (onMessage)
			onMessage(*this, message);
	}

	// Returns a copy made under the lock, because the receive thread may append at any moment.
	std::vector<std::string> Handled()
	{
		std::lock_guard<std::mutex> guard(handledLock);
		return handled;
	}

	// Counts over the whole life of the session, including messages handled before the call; a
	// reconnect does not set the count back. Gives false after 30 seconds.
	bool WaitForHandled(size_t count)
	{
		std::unique_lock<std::mutex> guard(handledLock);
		return handledChanged.wait_for(
		        guard, std::chrono::seconds(30), [&] { return handled.size() >= count; });
	}

	// Set before Start; runs on the receive thread.
	std::function<void(TestSession&, const BString&)> onMessage;

	// 'logC' events made so far.
	int32 LogEventsMade() const { return logEventsMade; }

protected:
	// Counts first and then lets the base class publish, so a line that was made is counted even
	// if no looper is left to take it.
	void PublishLogLine(BMessage* line) override
	{
		logEventsMade++;
		MsnSession::PublishLogLine(line);
	}

private:
	std::mutex handledLock;
	std::condition_variable handledChanged;
	std::vector<std::string> handled;
	// Atomic because sent and received lines both count here, and the test reads the number while
	// the receive thread may be running.
	std::atomic<int32> logEventsMade { 0 };
};


BNetAddress
Loopback(const ScriptedPeer& peer)
{
	return BNetAddress("127.0.0.1", peer.Port());
}


// Turns the recorded log events back into text in the order they were recorded, keeping the length
// so that a NUL does not shorten a line.
std::vector<std::string>
LoggedLines(const EventRecorder& recorder)
{
	std::vector<std::string> lines;
	for (const BMessage& event : recorder.Events(kLogLine)) {
		BString line = MsnSession::LoggedLine(event);
		lines.emplace_back(line.String(), line.Length());
	}
	return lines;
}

} // namespace


// SendCommand returns the id it wrote into the line. The raw VER line takes 0, CVR gets 1, the raw
// OUT uses up 2, QRY gets 3 and CHG gets 4; each Connect then begins at 0 again.
TEST(MsnSessionSend, WritesNumberedLinesAndRestartsTheCountOnConnect)
{
	ScriptedPeer peer;
	TestSession session;
	ASSERT_TRUE(session.Connect(Loopback(peer)));
	ASSERT_TRUE(peer.Accept());

	// The 0 in this text is written by the caller; the session adds only the line end, and the
	// call still uses up an id.
	session.Send("VER 0 MSNP8 CVR0", true);
	EXPECT_TRUE(peer.Expect("VER 0 MSNP8 CVR0\r\n"));
	EXPECT_EQ(session.SendCommand("CVR", "0x0409 winnt"), 1);
	EXPECT_TRUE(peer.Expect("CVR 1 0x0409 winnt\r\n"));
	// Without a line end the text goes out unchanged, and still takes an id.
	session.Send("OUT\r\n", false);
	EXPECT_TRUE(peer.Expect("OUT\r\n"));
	// The payload follows the line end directly and gets no line end of its own. Its length, 5, is
	// part of the arguments the caller passes.
	EXPECT_EQ(session.SendCommand("QRY", "id@host 5", "abcde"), 3);
	EXPECT_TRUE(peer.Expect("QRY 3 id@host 5\r\nabcde"));
	// Empty arguments must leave no blank between the id and the line end.
	EXPECT_EQ(session.SendCommand("CHG", ""), 4);
	EXPECT_TRUE(peer.Expect("CHG 4\r\n"));

	ASSERT_TRUE(session.Connect(Loopback(peer)));
	ASSERT_TRUE(peer.Accept());
	EXPECT_EQ(session.SendCommand("VER", "MSNP8"), 0);
	EXPECT_TRUE(peer.Expect("VER 0 MSNP8\r\n"));

	// A failed connect resets the count as well.
	uint16 closedPort;
	{
		// Lives just long enough to yield a port number; after the block nobody listens there, so
		// the connect below is refused.
		ScriptedPeer gone;
		closedPort = gone.Port();
	}
	EXPECT_FALSE(session.Connect(BNetAddress("127.0.0.1", closedPort)));
	// Nothing is connected, yet the command still takes an id. It is 0 and not 1, since the failed
	// connect cleared the count that VER had moved on.
	EXPECT_EQ(session.SendCommand("PNG", ""), 0);
}


// The ticket t=secret&p=x has 12 characters and the log shows 12 asterisks, while the peer reads
// the line as it was given.
TEST(MsnSessionSend, LogsTheLineWithTheTicketMaskedWhileTheWireKeepsIt)
{
	ScriptedPeer peer;
	TestSession session;
	EventRecorder::Holder recorder = EventRecorder::Create();
	session.WatchLog(recorder.get());
	ASSERT_TRUE(session.Connect(Loopback(peer)));
	ASSERT_TRUE(peer.Accept());

	session.SendCommand("USR", "TWN S t=secret&p=x");
	EXPECT_TRUE(peer.Expect("USR 0 TWN S t=secret&p=x\r\n"));
	ASSERT_TRUE(recorder->WaitFor(kLogLine));
	EXPECT_EQ(LoggedLines(*recorder), std::vector<std::string> { "USR 0 TWN S ************\r\n" });
}


// The log is made only for its watchers: lines written or read while nobody
// watches never reach one that starts watching later, subscribers get none,
// and once the last watcher has quit the lines cost nothing again.
TEST(MsnSessionLog, MakesLinesOnlyWhileSomeoneWatches)
{
	ScriptedPeer peer;
	TestSession session;
	EventRecorder::Holder subscriber = EventRecorder::Create();
	session.Subscribe(subscriber.get());
	ASSERT_TRUE(session.Connect(Loopback(peer)));
	ASSERT_TRUE(peer.Accept());
	session.Start();

	session.SendCommand("PNG", "");
	ASSERT_TRUE(peer.Expect("PNG 0\r\n"));
	ASSERT_TRUE(peer.Send("QNG 50\r\n"));
	ASSERT_TRUE(session.WaitForHandled(1));
	// The send has returned and the answer has been handled, so a log event for either line would
	// have been counted by now.
	EXPECT_EQ(session.LogEventsMade(), 0);

	EventRecorder::Holder log = EventRecorder::Create();
	session.WatchLog(log.get());
	session.SendCommand("PNG", "");
	ASSERT_TRUE(peer.Expect("PNG 1\r\n"));
	ASSERT_TRUE(peer.Send("QNG 49\r\n"));
	ASSERT_TRUE(session.WaitForHandled(2));
	// The recorder works on its own thread; Sync lets it catch up with the lines already posted
	// before they are compared.
	ASSERT_TRUE(log->Sync());
	EXPECT_EQ(LoggedLines(*log), (std::vector<std::string> { "PNG 1\r\n", "QNG 49\r\n" }));
	ASSERT_TRUE(subscriber->Sync());
	EXPECT_EQ(subscriber->Count(kLogLine), 0);

	// The first line after the watcher quit finds it gone; none after it is made.
	int32 made = session.LogEventsMade();
	log.reset();
	for (int i = 0; i < 3; i++)
		session.SendCommand("PNG", "");
	EXPECT_EQ(session.LogEventsMade(), made + 1);
}


// Four threads send 250 commands each over one connection. The ids must be exactly 0 to 999, both
// as the peer reads them and as the callers get them back.
TEST(MsnSessionSend, ConcurrentSendersNeverShareATransactionId)
{
	const int kThreads = 4;
	const int kEach = 250;
	ScriptedPeer peer;
	TestSession session;
	ASSERT_TRUE(session.Connect(Loopback(peer)));
	ASSERT_TRUE(peer.Accept());

	std::mutex returnedLock;
	std::vector<int32> returned;
	std::vector<std::thread> senders;
	for (int t = 0; t < kThreads; t++) {
		senders.emplace_back([&] {
			for (int i = 0; i < kEach; i++) {
				int32 id = session.SendCommand("PNG", "x");
				std::lock_guard<std::mutex> guard(returnedLock);
				returned.push_back(id);
			}
		});
	}
	std::set<int32> written;
	// Reading comes before the join and keeps the connection draining; otherwise a sender could
	// block on a full socket buffer and never finish.
	for (int i = 0; i < kThreads * kEach; i++) {
		std::string line = peer.ReadLine();
		// Also guards against two commands mixing on the wire, as a torn line would hardly start
		// with the command word.
		ASSERT_EQ(line.substr(0, 4), "PNG ") << line;
		written.insert(std::stoi(line.substr(4)));
	}
	for (std::thread& sender : senders)
		sender.join();

	std::set<int32> expected;
	for (int32 id = 0; id < kThreads * kEach; id++)
		expected.insert(id);
	EXPECT_EQ(written, expected);
	std::sort(returned.begin(), returned.end());
	EXPECT_EQ(std::set<int32>(returned.begin(), returned.end()), expected);
	// The set above swallows duplicates, so this size check is what catches an id returned twice.
	EXPECT_EQ(returned.size(), expected.size());
}


// All frames go out in one write, so their borders must come from the line ends and the MSG
// lengths, not from how the bytes happen to arrive.
TEST(MsnSessionReceive, FramesLinesAndPayloadsAndLogsThemMasked)
{
	ScriptedPeer peer;
	TestSession session;
	EventRecorder::Holder recorder = EventRecorder::Create();
	session.Subscribe(recorder.get());
	session.WatchLog(recorder.get());
	ASSERT_TRUE(session.Connect(Loopback(peer)));
	ASSERT_TRUE(peer.Accept());
	session.Start();

	// The log carries every byte of a line, a NUL from the server included.
	using namespace std::string_literals;
	// The s suffix keeps what follows the NUL. The payload is 5 bytes with the NUL counted: h, e,
	// NUL, l, o.
	const std::string nulInPayload = "MSG a@b.c Nick 5\r\nhe\0lo"s;
	const std::string nulInRing = "RNG 9 1.2.3.4:1863 CKI 17.3 a\0@b.c A\r\n"s;
	// A last MSG field of 0, xx or -4 announces no payload, so such a frame ends with its line and
	// the next byte starts a new one.
	std::vector<std::string> expected {
		"CHG 1 NLN\r\n",
		"MSG a@b.c Nick 0\r\n",
		"MSG a@b.c Nick 5\r\nhello",
		"RNG 9 1.2.3.4:1863 CKI 17.3 a@b.c A\r\n",
		"MSG a@b.c Nick xx\r\n",
		"MSG a@b.c Nick -4\r\n",
		nulInPayload,
		nulInRing,
		// Only a MSG line carries a payload, not one whose word starts so.
		"MSGX a@b.c Nick 5\r\n",
		"BYE a@b.c\r\n",
	};
	// These blanks turn up in none of the expected frames: the session has to skip them ahead of
	// the first line.
	std::string stream = "   ";
	for (const std::string& line : expected)
		stream += line;
	ASSERT_TRUE(peer.Send(stream));
	ASSERT_TRUE(session.WaitForHandled(expected.size()));
	EXPECT_EQ(session.Handled(), expected);

	ASSERT_TRUE(recorder->Sync());
	// Only the log hides the ticket; the handler got it unmasked above. The four characters of
	// 17.3 become four asterisks, and the fields behind it stay.
	expected[3] = "RNG 9 1.2.3.4:1863 CKI **** a@b.c A\r\n";
	expected[7] = "RNG 9 1.2.3.4:1863 CKI **** a\0@b.c A\r\n"s;
	EXPECT_EQ(LoggedLines(*recorder), expected);
	EXPECT_EQ(recorder->Count(kConnectionLost), 0);
}


TEST(MsnSessionReceive, JoinsFramesSplitAcrossReadsAndKeepsTheirBytes)
{
	ScriptedPeer peer;
	TestSession session;
	ASSERT_TRUE(session.Connect(Loopback(peer)));
	ASSERT_TRUE(peer.Accept());
	session.Start();

	// Leaves room for the two bytes of the line end, so the whole line is exactly kMaxFrameLength
	// long and must still be accepted.
	const std::string longest(MsnSession::kMaxFrameLength - 2, 'x');
	// A payload may reach the limit by itself, its MSG line not counted. The 65536 written in that
	// line below has to agree with this length.
	const std::string fullPayload(MsnSession::kMaxFrameLength, 'p');
	std::string withNul("MSG a@b.c Nick 4\r\na");
	// Added as a single char, since a string made from a plain literal stops at its first NUL. The
	// 4 payload bytes are a, NUL, b and c.
	withNul += '\0';
	withNul += "bc";
	std::vector<std::string> expected {
		"CHG 1 NLN\r\n",
		"MSG a@b.c Nick 5\r\nhello",
		longest + "\r\n",
		"MSG a@b.c Nick 65536\r\n" + fullPayload,
		withNul,
		"BYE a@b.c\r\n",
	};
	std::string stream;
	for (const std::string& frame : expected)
		stream += frame;
	// Pieces cut inside lines, between a line and its payload and inside
	// payloads, each sent after the client has had time to read the last.
	size_t cuts[] = { 3, 11, 12, 29, 40, 1000, 70000, 130000 };
	size_t from = 0;
	for (size_t cut : cuts) {
		ASSERT_TRUE(peer.Send(stream.substr(from, cut - from)));
		from = cut;
		snooze(2000);
	}
	ASSERT_TRUE(peer.Send(stream.substr(from)));
	ASSERT_TRUE(session.WaitForHandled(expected.size()));
	EXPECT_EQ(session.Handled(), expected);
}


TEST(MsnSessionReceive, BytesReadAheadDieWithTheirConnection)
{
	// The server sent two lines at once; the session disconnects while the
	// first is handled. The second, already read, is never handled, and the
	// next connection's thread starts from the new server's first byte.
	ScriptedPeer first;
	ScriptedPeer second;
	TestSession session;
	std::mutex gateLock;
	std::condition_variable gateChanged;
	bool entered = false;
	bool open = false;
	// Parks the old receive thread inside the CHG handler, so the disconnect is sure to come while
	// that message is being handled. Other messages pass straight through.
	session.onMessage = [&](TestSession&, const BString& message) {
		if (MsnSession::Split(message, 1, ' ') != "CHG")
			return;
		std::unique_lock<std::mutex> guard(gateLock);
		entered = true;
		gateChanged.notify_all();
		// Waiting gives up gateLock, which lets the test see entered and later set open.
		gateChanged.wait(guard, [&] { return open; });
	};
	ASSERT_TRUE(session.Connect(Loopback(first)));
	ASSERT_TRUE(first.Accept());
	session.Start();
	ASSERT_TRUE(first.Send("CHG 1 NLN\r\nILN 2 NLN a@b.c A\r\n"));
	{
		std::unique_lock<std::mutex> guard(gateLock);
		ASSERT_TRUE(gateChanged.wait_for(guard, std::chrono::seconds(30), [&] { return entered; }));
	}
	// Has to return although the receive thread is held in the handler; the gate opens only
	// afterwards, so a Disconnect that waited for the thread would hang here.
	session.Disconnect();
	{
		std::lock_guard<std::mutex> guard(gateLock);
		open = true;
	}
	gateChanged.notify_all();
	// The old thread may still be leaving its handler at this point, so the new connection must
	// not mix with what that thread has left over.
	ASSERT_TRUE(session.Connect(Loopback(second)));
	ASSERT_TRUE(second.Accept());
	session.Start();
	ASSERT_TRUE(second.Send("VER 0 MSNP8\r\n"));
	ASSERT_TRUE(session.WaitForHandled(2));
	// Once the thread has ended nothing more can be appended, so an ILN handled late cannot slip
	// past the comparison.
	session.Stop();
	EXPECT_EQ(session.Handled(), (std::vector<std::string> { "CHG 1 NLN\r\n", "VER 0 MSNP8\r\n" }));
}


TEST(MsnSessionReceive, ConnectionEndingUnaskedRaisesConnectionLostOnce)
{
	// 65537 is one above the longest payload, and a line feed after kMaxFrameLength bytes makes
	// the line one byte too long. In the payload case only 4 bytes follow, so the session must
	// hang up on the announced length and not wait for the rest.
	struct Case {
		const char* name;
		std::string bytes;
		bool clientHangsUp;
	} cases[] = {
		{ "peer closes in mid-line", "CHG 1 NL", false },
		{ "payload longer than any frame", "MSG a@b.c Nick 65537\r\nxxxx", true },
		{ "line longer than any frame", std::string(MsnSession::kMaxFrameLength + 10, 'x'), true },
		{ "line feed one byte past the frame", std::string(MsnSession::kMaxFrameLength, 'x') + "\n",
		        true },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		ScriptedPeer peer;
		// Outlives the session, so a second event raised while the session is stopped or destroyed
		// is counted too.
		EventRecorder::Holder recorder = EventRecorder::Create();
		{
			TestSession session;
			session.Subscribe(recorder.get());
			ASSERT_TRUE(session.Connect(Loopback(peer)));
			ASSERT_TRUE(peer.Accept());
			session.Start();
			// The result is left unchecked, because the session may hang up while an overlong text
			// is still being written.
			peer.Send(c.bytes);
			if (c.clientHangsUp)
				EXPECT_TRUE(peer.WaitForClientClose());
			else
				peer.Close();

			ASSERT_TRUE(recorder->WaitFor(kConnectionLost));
			void* source = NULL;
			recorder->Events(kConnectionLost)[0].FindPointer("session", &source);
			EXPECT_EQ(source, &session);
			session.Stop();
			// Stop must return only after the thread is gone, so its name can no longer be found.
			EXPECT_EQ(find_thread("NS_thread"), B_NAME_NOT_FOUND);
			EXPECT_TRUE(session.Handled().empty());
		}
		ASSERT_TRUE(recorder->Sync());
		EXPECT_EQ(recorder->Count(kConnectionLost), 1);
	}
}


// CHG arrives in the same write and may already be read when the OUT handler disconnects; it must
// still be dropped. An end the session chose itself raises no kConnectionLost.
TEST(MsnSessionReceive, DisconnectInAHandlerStopsTheLoopQuietly)
{
	ScriptedPeer peer;
	EventRecorder::Holder recorder = EventRecorder::Create();
	TestSession session;
	session.Subscribe(recorder.get());
	session.onMessage = [](TestSession& self, const BString& message) {
		if (MsnSession::Split(message, 1, ' ') == "OUT")
			self.Disconnect();
	};
	ASSERT_TRUE(session.Connect(Loopback(peer)));
	ASSERT_TRUE(peer.Accept());
	session.Start();
	ASSERT_TRUE(peer.Send("OUT OTH\r\nCHG 1 NLN\r\n"));
	EXPECT_TRUE(peer.WaitForClientClose());
	session.Stop();
	EXPECT_EQ(session.Handled(), std::vector<std::string> { "OUT OTH\r\n" });
	ASSERT_TRUE(recorder->Sync());
	EXPECT_EQ(recorder->Count(kConnectionLost), 0);
}


TEST(MsnSessionReceive, DisconnectFromAnotherThreadLeavesTheSessionReusable)
{
	ScriptedPeer peer;
	EventRecorder::Holder recorder = EventRecorder::Create();
	TestSession session;
	session.Subscribe(recorder.get());
	// The second round connects and starts again with no Stop in between, so a bare Disconnect has
	// to leave the session ready for use.
	for (int round = 0; round < 2; round++) {
		SCOPED_TRACE(round);
		ASSERT_TRUE(session.Connect(Loopback(peer)));
		ASSERT_TRUE(peer.Accept());
		session.Start();
		EXPECT_EQ(session.SendCommand("CHG", "NLN"), 0);
		EXPECT_TRUE(peer.Expect("CHG 0 NLN\r\n"));
		ASSERT_TRUE(peer.Send("CHG 0 NLN\r\n"));
		// Handled messages add up over the rounds: 1 after the first, 2 after the second.
		ASSERT_TRUE(session.WaitForHandled(round + 1));
		// The receive thread is blocked reading; Disconnect must not wait for it.
		session.Disconnect();
		EXPECT_TRUE(peer.WaitForClientClose());
	}
	session.Stop();
	EXPECT_EQ(session.Handled().size(), 2u);
	ASSERT_TRUE(recorder->Sync());
	EXPECT_EQ(recorder->Count(kConnectionLost), 0);
}


// The reaction runs on the old receive thread and starts the next one from there, so starting must
// not wait for the old thread to end: it would be waiting for itself.
TEST(MsnSessionReceive, TheOldThreadHandsOverToTheNextServer)
{
	ScriptedPeer dispatch;
	ScriptedPeer notification;
	EventRecorder::Holder recorder = EventRecorder::Create();
	TestSession session;
	session.Subscribe(recorder.get());
	session.onMessage = [](TestSession& self, const BString& message) {
		if (MsnSession::Split(message, 1, ' ') != "XFR")
			return;
		self.Disconnect();
		// Fields count from 1, so the fourth field of the XFR line is the new server's host and
		// port. No thread is started if the connect fails.
		if (self.Connect(MsnSession::IPAddress(MsnSession::Split(message, 4, ' '))))
			self.Start();
	};
	ASSERT_TRUE(session.Connect(Loopback(dispatch)));
	ASSERT_TRUE(dispatch.Accept());
	session.Start();
	// Bytes behind the XFR are the old server's: they are never handled.
	ASSERT_TRUE(dispatch.Send(
	        "XFR 2 NS " + notification.Address() + " 0 1.2.3.4:1863\r\nCHG 3 NLN\r\n"));
	ASSERT_TRUE(notification.Accept());
	EXPECT_TRUE(dispatch.WaitForClientClose());

	// The new thread reads the new server; once it has, the count starts at 0.
	ASSERT_TRUE(notification.Send("VER 0 MSNP8\r\n"));
	ASSERT_TRUE(session.WaitForHandled(2));
	EXPECT_EQ(session.Handled()[1], "VER 0 MSNP8\r\n");
	EXPECT_EQ(session.Handled().size(), 2u);
	EXPECT_EQ(session.SendCommand("CVR", "0x0409"), 0);
	EXPECT_TRUE(notification.Expect("CVR 0 0x0409\r\n"));
	session.Stop();
	ASSERT_TRUE(recorder->Sync());
	EXPECT_EQ(recorder->Count(kConnectionLost), 0);
}


// Connect without an address takes host and port from the settings. The peer's port is known only
// at run time, so the configuration text is built around it.
TEST(MsnSession, ConnectReachesTheDispatchServerOfTheSettings)
{
	ScriptedPeer peer;
	TempConfig config(
	        "dispatch_host = 127.0.0.1\ndispatch_port = " + std::to_string(peer.Port()) + "\n");

	TestSession session;
	EXPECT_TRUE(session.Connect());
	EXPECT_TRUE(peer.Accept());
}


TEST(MsnSession, WarnsWhenNoEndpointCanBeMade)
{
#ifdef __SANITIZE_ADDRESS__
	// The undefined-behaviour checker needs descriptors of its own to inspect
	// the presenter, and this test leaves none.
	GTEST_SKIP() << "needs every descriptor taken, which the sanitizer cannot run with";
#endif
	AlertRecorder alerts;
	// With every descriptor number taken, no socket can be created.
	rlimit saved;
	ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
	// open gives the lowest free descriptor number. With 0 to 6 taken it gives 7, and a limit of 7
	// then allows just 0 to 6, so no further descriptor can be had.
	int lowest = open("/dev/null", O_RDONLY);
	ASSERT_GE(lowest, 0);
	close(lowest);
	rlimit tight = saved;
	tight.rlim_cur = lowest;
	ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
	{
		TestSession session;
		// The constructor has already tried to make its socket, so the limit is lifted at once,
		// before the checks and the destructor might need a descriptor.
		setrlimit(RLIMIT_NOFILE, &saved);
		EXPECT_NE(session.GetSocket()->InitCheck(), B_OK);
	}
	setrlimit(RLIMIT_NOFILE, &saved);
	ASSERT_EQ(alerts.Count(), 1);
	AlertRecorder::Alert alert = alerts.Alerts()[0];
	// The texts are compared exactly, the leading blank of the message included.
	EXPECT_STREQ(alert.title.String(), "ok");
	EXPECT_STREQ(alert.text.String(), " No connection can be established");
	EXPECT_STREQ(alert.button.String(), "Ok");
	EXPECT_EQ(alert.buttonCount, 1);
	EXPECT_EQ(alert.width, B_WIDTH_AS_USUAL);
	EXPECT_EQ(alert.type, B_INFO_ALERT);
	EXPECT_FALSE(alert.synchronous);
}

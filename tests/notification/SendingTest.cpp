#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <NetAddress.h>

#include "AlertRecorder.h"
#include "EventCodes.h"
#include "EventRecorder.h"
#include "MsnMainSession.h"
#include "ScriptedPeer.h"

namespace {

typedef std::chrono::steady_clock Clock;

const std::string kAccount = "user@example.com";


const int kSize = 3000; // bytes of each nickname

// A session, watched by events, that has said VER to peer; a write to a
// peer that reads nothing stays stuck longer than the test would wait.
::testing::AssertionResult
Start(MsnMainSession& session, ScriptedPeer& peer, EventRecorder* events)
{
	session.Subscribe(events);
	session.WatchLog(events);
	session.SetWriteTimeout(60000000);
	if (!session.Connect(BNetAddress("127.0.0.1", peer.Port())))
		return ::testing::AssertionFailure() << "no connection";
	if (!peer.Accept())
		return ::testing::AssertionFailure() << "not accepted";
	session.Login(kAccount.c_str(), "pw", "NLN");
	return peer.Expect("VER 0 MSNP8 CVR0\r\n");
}


// Changes the nickname count times from this thread; returns the longest a
// call took.
Clock::duration
Rename(MsnMainSession& session, int count)
{
	Clock::duration longest = Clock::duration::zero();
	for (int i = 0; i < count; i++) {
		BString nick;
		nick.SetTo('a' + i % 26, kSize);
		Clock::time_point start = Clock::now();
		session.ChangeNickname(nick);
		longest = std::max(longest, Clock::now() - start);
	}
	return longest;
}


// Renames in batches until the sending thread is stuck on a write to a peer
// that reads nothing: the lines it has logged (each just before its write)
// stay behind the calls for half a second. The system takes megabytes first.
::testing::AssertionResult
RenameUntilStuck(
        MsnMainSession& session, const EventRecorder& events, int* given, Clock::duration* longest)
{
	const int kBatch = 50; // far less than the queue holds
	Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
	while (Clock::now() < limit) {
		*longest = std::max(*longest, Rename(session, kBatch));
		*given += kBatch;
		// VER is the first line logged.
		int32 logged = events.Count(kLogLine);
		Clock::time_point quietUntil = Clock::now() + std::chrono::milliseconds(500);
		while (logged < *given + 1 && Clock::now() < quietUntil) {
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
			int32 now = events.Count(kLogLine);
			if (now != logged)
				quietUntil = Clock::now() + std::chrono::milliseconds(500);
			logged = now;
		}
		if (logged < *given + 1)
			return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << "every write went through";
}

} // namespace


// Whether the server reads or not, the account's commands return at once and
// go out in the order they were given with their ids in that order; the
// sign-out writes them before its OUT, or gives up on them within its bound.
TEST(NotificationSending, AServerThatStopsReadingHoldsUpNobody)
{
	for (bool reading : { true, false }) {
		SCOPED_TRACE(reading ? "the server reads" : "the server stops reading");
		AlertRecorder alerts;
		ScriptedPeer server;
		MsnMainSession session;
		EventRecorder::Holder events = EventRecorder::Create();
		ASSERT_TRUE(Start(session, server, events.get()));

		int given = 3;
		Clock::duration longest = Rename(session, given);
		if (!reading) {
			ASSERT_TRUE(RenameUntilStuck(session, *events, &given, &longest));
		}
		EXPECT_LT(longest, std::chrono::milliseconds(500));
		Clock::time_point start = Clock::now();
		session.Logout();
		// A generous bound for the 1 s the sign-out gives what is queued.
		EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));

		// What the system had taken still arrives; the OUT does not when the
		// sign-out gave up on what was queued.
		bool out = false;
		int renames = 0;
		for (;;) {
			std::string line = server.ReadLine(3000);
			if (line.empty() || line.back() != '\n')
				break;
			if (line == "OUT\r\n") {
				out = true;
				break;
			}
			std::string prefix = "REA " + std::to_string(renames + 1) + " " + kAccount + " ";
			ASSERT_EQ(line.substr(0, prefix.size()), prefix);
			ASSERT_EQ(line.size(), prefix.size() + kSize + 2);
			renames++;
		}
		EXPECT_EQ(out, reading);
		if (reading)
			EXPECT_EQ(renames, given);
		else
			EXPECT_LT(renames, given);
		EXPECT_TRUE(server.WaitForClientClose());
	}
}


// A server that takes nothing while a megabyte waits for it is not reading:
// the connection ends as lost at once rather than after the write bound, and
// the caller still never waits.
TEST(NotificationSending, AFullQueueEndsTheConnectionAsLost)
{
	AlertRecorder alerts;
	ScriptedPeer server;
	MsnMainSession session;
	EventRecorder::Holder events = EventRecorder::Create();
	ASSERT_TRUE(Start(session, server, events.get()));
	int given = 0;
	Clock::duration longest = Clock::duration::zero();
	ASSERT_TRUE(RenameUntilStuck(session, *events, &given, &longest));

	Clock::time_point start = Clock::now();
	longest = std::max(longest, Rename(session, MsnSession::kMaxQueuedBytes / kSize + 10));
	EXPECT_LT(longest, std::chrono::milliseconds(500));
	ASSERT_TRUE(events->WaitFor(kConnectionLost));
	EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
	EXPECT_TRUE(server.WaitForClientClose());
	EXPECT_EQ(alerts.Count(), 0);
}

#ifndef CHIRPA_TESTS_SCRIPTEDPEER_H
#define CHIRPA_TESTS_SCRIPTEDPEER_H

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

// A scripted TCP server on loopback for protocol tests. It listens on
// 127.0.0.1 at a port the system picks, accepts one client at a time, and
// lets the test read what the client wrote and answer it byte for byte.
// Every wait has a deadline (default 10 s) so a broken client fails the test
// instead of hanging it; the deadlines are safety nets, not timing checks.
//
//     ScriptedPeer peer;
//     session.Connect(BNetAddress("127.0.0.1", peer.Port()));
//     ASSERT_TRUE(peer.Accept());
//     EXPECT_EQ(peer.ReadLine(), "VER 0 MSNP8 CVR0\r\n");
//     peer.Send("VER 0 MSNP8 CVR0\r\n");
//
// Not thread-safe: drive one peer from one thread.
class ScriptedPeer {
public:
	static constexpr int kDefaultTimeoutMs = 10000;

	ScriptedPeer();
	~ScriptedPeer();

	uint16_t Port() const;
	// "127.0.0.1:port", the form servers hand over in XFR and RNG.
	std::string Address() const;

	// Waits for the next client; the previous connection, if any, is closed.
	bool Accept(int timeoutMs = kDefaultTimeoutMs);
	bool IsConnected() const;

	// Reads up to and including the next line feed. Returns what was read
	// before the deadline or the end of the stream (so a failure shows as a
	// line without "\n", or an empty string).
	std::string ReadLine(int timeoutMs = kDefaultTimeoutMs);
	// Reads exactly count bytes, or fewer at the deadline or the end.
	std::string ReadBytes(size_t count, int timeoutMs = kDefaultTimeoutMs);
	// Reads MSG commands with their payloads until one is cut short, another
	// line comes or the stream ends (each wait up to timeoutMs); how many
	// came whole.
	int CountWholeMessages(int timeoutMs = 1000);
	// Reads as many bytes as expected holds and compares them.
	::testing::AssertionResult Expect(
	        const std::string& expected, int timeoutMs = kDefaultTimeoutMs);

	// Writes all of bytes; false when the client has gone.
	bool Send(const std::string& bytes);

	// True when the client closed its end (or shut it down) before the deadline;
	// bytes still arriving first are discarded.
	bool WaitForClientClose(int timeoutMs = kDefaultTimeoutMs);
	// Closes the connection to the client (the listener stays open).
	void Close();

	ScriptedPeer(const ScriptedPeer&) = delete;
	ScriptedPeer& operator=(const ScriptedPeer&) = delete;

private:
	// Waits until the connection can be read; false at the deadline.
	bool WaitReadable(int64_t deadlineMs);

	int listener;
	int connection;
	uint16_t port;
	std::string pending; // read from the client, not handed out yet
};

#endif // CHIRPA_TESTS_SCRIPTEDPEER_H

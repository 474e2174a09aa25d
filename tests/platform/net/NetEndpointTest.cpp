#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <NetAddress.h>
#include <NetEndpoint.h>
#include <OS.h>

#include "ScriptedPeer.h"

namespace {

std::string
ReceiveSome(BNetEndpoint& endpoint, size_t count)
{
	std::string got;
	char buffer[256];
	while (got.size() < count) {
		int32 n = endpoint.Receive(buffer, sizeof(buffer));
		if (n <= 0)
			break;
		got.append(buffer, static_cast<size_t>(n));
	}
	return got;
}

} // namespace


TEST(NetAddress, KeepsHostAndPortAndNeedsAHost)
{
	BNetAddress address("example.test", 1863);
	EXPECT_EQ(address.InitCheck(), B_OK);
	char host[64];
	uint16 port = 0;
	address.GetAddr(host, &port);
	EXPECT_STREQ(host, "example.test");
	EXPECT_EQ(port, 1863);
	EXPECT_NE(BNetAddress().InitCheck(), B_OK);
	EXPECT_NE(BNetAddress("", 1).InitCheck(), B_OK);
}


TEST(NetEndpoint, ExchangesBytesAndSeesTheEndOfTheStream)
{
	ScriptedPeer peer;
	BNetEndpoint endpoint;
	ASSERT_EQ(endpoint.InitCheck(), B_OK);
	// A name, so resolution runs rather than a numeric shortcut.
	ASSERT_EQ(endpoint.Connect(BNetAddress("localhost", peer.Port())), B_OK);
	ASSERT_TRUE(peer.Accept());
	EXPECT_TRUE(endpoint.IsConnected());

	EXPECT_EQ(endpoint.Send("VER 0 MSNP8\r\n", 13), 13);
	EXPECT_TRUE(peer.Expect("VER 0 MSNP8\r\n"));
	ASSERT_TRUE(peer.Send("hello"));
	EXPECT_EQ(ReceiveSome(endpoint, 5), "hello");

	peer.Close();
	char byte;
	EXPECT_EQ(endpoint.Receive(&byte, 1), 0);
}


TEST(NetEndpoint, ReportsConnectionFailures)
{
	uint16 closedPort;
	{
		ScriptedPeer gone;
		closedPort = gone.Port();
	}
	BNetEndpoint endpoint;
	EXPECT_NE(endpoint.Connect(BNetAddress("127.0.0.1", closedPort)), B_OK);
	EXPECT_FALSE(endpoint.IsConnected());
	EXPECT_NE(endpoint.Connect(BNetAddress()), B_OK);
	char byte;
	EXPECT_LT(endpoint.Receive(&byte, 1), 0);
	EXPECT_LT(endpoint.Send("x", 1), 0);
}


TEST(NetEndpoint, CloseFromAnotherThreadEndsABlockedReceive)
{
	ScriptedPeer peer;
	BNetEndpoint endpoint;
	ASSERT_EQ(endpoint.Connect(BNetAddress("127.0.0.1", peer.Port())), B_OK);
	ASSERT_TRUE(peer.Accept());

	int32 result = 1;
	std::thread reader([&] {
		char byte;
		result = endpoint.Receive(&byte, 1);
	});
	snooze(50000); // let the reader block; the outcome is the same if it has not yet
	endpoint.Close();
	reader.join();
	EXPECT_LE(result, 0);
	EXPECT_FALSE(endpoint.IsConnected());
	// The client's side is shut down, so the server sees the end as well.
	EXPECT_TRUE(peer.WaitForClientClose());
}


TEST(NetEndpoint, ConnectsAgainAfterClose)
{
	ScriptedPeer peer;
	BNetEndpoint endpoint;
	for (int round = 0; round < 2; round++) {
		SCOPED_TRACE(round);
		ASSERT_EQ(endpoint.Connect(BNetAddress("127.0.0.1", peer.Port())), B_OK);
		ASSERT_TRUE(peer.Accept());
		EXPECT_EQ(endpoint.Send("ping\n", 5), 5);
		EXPECT_EQ(peer.ReadLine(), "ping\n");
		endpoint.Close();
		EXPECT_TRUE(peer.WaitForClientClose());
	}
}


TEST(NetEndpoint, ReceiveTimesOutWhenATimeoutIsSet)
{
	ScriptedPeer peer;
	BNetEndpoint endpoint;
	endpoint.SetTimeout(100000);
	ASSERT_EQ(endpoint.Connect(BNetAddress("127.0.0.1", peer.Port())), B_OK);
	ASSERT_TRUE(peer.Accept());
	char byte;
	EXPECT_EQ(endpoint.Receive(&byte, 1), B_TIMED_OUT);
	// Still usable afterwards.
	ASSERT_TRUE(peer.Send("x"));
	EXPECT_EQ(endpoint.Receive(&byte, 1), 1);
}


TEST(NetEndpoint, SendingToAPeerThatWentAwayFailsWithoutASignal)
{
	ScriptedPeer peer;
	BNetEndpoint endpoint;
	ASSERT_EQ(endpoint.Connect(BNetAddress("127.0.0.1", peer.Port())), B_OK);
	ASSERT_TRUE(peer.Accept());
	peer.Close();
	// The first writes may still be taken by the system; a reset follows, and
	// without MSG_NOSIGNAL it would end the process.
	std::string block(4096, 'x');
	int32 result = 0;
	for (int i = 0; i < 1000 && result >= 0; i++)
		result = endpoint.Send(block.data(), block.size());
	EXPECT_LT(result, 0);
}


TEST(NetEndpoint, ListensOnTheAddressGivenAndAcceptsWithinItsTimeout)
{
	BNetEndpoint listener;
	ASSERT_EQ(listener.Bind(BNetAddress("127.0.0.1", 0)), B_OK);
	ASSERT_EQ(listener.Listen(1), B_OK);
	BNetAddress local = listener.LocalAddr();
	EXPECT_EQ(std::string(local.Host()), "127.0.0.1");
	ASSERT_NE(local.Port(), 0);

	// Nobody comes: the wait ends at the timeout.
	EXPECT_EQ(listener.Accept(50), nullptr);

	BNetEndpoint client;
	ASSERT_EQ(client.Connect("127.0.0.1", local.Port()), B_OK);
	BNetEndpoint* accepted = listener.Accept(10000);
	ASSERT_NE(accepted, nullptr);
	EXPECT_EQ(accepted->RemoteAddr().Port(), client.LocalAddr().Port());
	EXPECT_EQ(client.Send("hi", 2), 2);
	EXPECT_TRUE(accepted->IsDataPending(5000000));
	EXPECT_EQ(ReceiveSome(*accepted, 2), "hi");
	EXPECT_FALSE(accepted->IsDataPending(0));
	delete accepted;

	// A Close on another thread ends an Accept that has no time limit.
	std::thread closer([&] {
		snooze(100000);
		listener.Close();
	});
	EXPECT_EQ(listener.Accept(-1), nullptr);
	closer.join();

	// Host names are not bound (only numeric addresses).
	BNetEndpoint named;
	EXPECT_NE(named.Bind(BNetAddress("localhost", 0)), B_OK);
}

/*
 * Drives the TLS client against local servers with test certificates, and against peers that never
 * speak TLS. A session follows a fixed order: set the server name, optionally a CA file, then
 * activate, which connects and does the handshake, and only then push, flush and pop. The tests
 * vary one part at a time: the name, the certificate, the source of the trusted roots, or a peer
 * that is absent or silent. The system roots need a process of their own, because they are read
 * once per process.
 */
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include <OS.h>
#include <TlsClient.h>

#include "ChildTest.h"
#include "ScriptedPeer.h"
#include "TestCa.h"
#include "TlsTestServer.h"

namespace {

// Pops until the end of the stream; what was read, or "<error>" appended.
std::string
PopAll(TlsClient& client)
{
	std::string reply;
	// Smaller than the replies used here, so a reply takes several calls and the client must keep
	// what did not fit. The 52-byte reply below needs at least 11 reads.
	char buffer[5];
	while (true) {
		int32 got = client.Pop(buffer, sizeof(buffer));
		if (got < 0)
			return reply + "<error>";
		if (got == 0)
			return reply;
		reply.append(buffer, got);
	}
}


// Activates a client for server with no CA file of its own: only the system's
// roots can vouch for the server.
status_t
ActivateWithSystemRoots(const TlsTestServer& server)
{
	TlsClient client;
	if (client.SetServerName(server.HostPort().c_str()) != B_OK)
		return B_BAD_VALUE;
	// The client is local, so each call makes a new session, and only what the process keeps can
	// carry over between calls.
	return client.Activate();
}

} // namespace


TEST(TlsClient, SetServerNameTakesSchemeHostAndPortApart)
{
	// The host and port are also compared after a refused name: the host must then be empty and
	// the port 443.
	struct Case {
		const char* name;
		status_t status;
		const char* host;
		uint16 port;
	};
	// The scheme is matched in any case and a path is dropped. A bare "::1" is taken whole as the
	// host, so an IPv6 address needs brackets to carry a port. A colon with nothing after it keeps
	// 443, while 0 and 65536 fall just outside the valid range of 1 to 65535.
	const Case cases[] = {
		{ "login.example.net", B_OK, "login.example.net", 443 },
		{ "login.example.net:8443", B_OK, "login.example.net", 8443 },
		{ "https://nexus.example.net", B_OK, "nexus.example.net", 443 },
		{ "HTTPS://127.0.0.1:1/rdr/pprdr.asp", B_OK, "127.0.0.1", 1 },
		{ "[::1]:99", B_OK, "::1", 99 },
		{ "::1", B_OK, "::1", 443 },
		{ "", B_BAD_VALUE, "", 443 },
		{ "https://", B_BAD_VALUE, "", 443 },
		{ ":443", B_BAD_VALUE, "", 443 },
		{ "host:", B_OK, "host", 443 },
		{ "host:abc", B_BAD_VALUE, "", 443 },
		{ "host:0", B_BAD_VALUE, "", 443 },
		{ "host:65536", B_BAD_VALUE, "", 443 },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		TlsClient client;
		EXPECT_EQ(client.SetServerName(c.name), c.status);
		EXPECT_STREQ(client.Host(), c.host);
		EXPECT_EQ(client.Port(), c.port);
	}
}


TEST(TlsClient, ExchangesBytesWithATrustedServerAcrossSmallRecords)
{
	const TestCa& ca = TestCa::Shared();
	ASSERT_TRUE(ca.IsValid());
	TlsTestServer server(ca.ServerCert(), ca.ServerKey());
	ASSERT_TRUE(server.IsValid());
	const std::string reply = "HTTP/1.1 200 OK\r\nX: y\r\n\r\nbody after the header block";
	server.SetDefaultReply(reply, 3);

	const std::string port = std::to_string(server.Port());
	// Both names lead to the same server, so its certificate has to be valid for localhost and for
	// 127.0.0.1.
	for (std::string name : { "localhost:" + port, "https://127.0.0.1:" + port + "/x/y" }) {
		SCOPED_TRACE(name);
		TlsClient client;
		ASSERT_EQ(client.SetServerName(name.c_str()), B_OK);
		ASSERT_EQ(client.SetCaFile(ca.CaFile().c_str()), B_OK);
		ASSERT_EQ(client.Activate(), B_OK);
		EXPECT_TRUE(client.IsActive());
		// The request goes out in two pieces of 16 and 2 bytes, and the server must see them as
		// one request of 18.
		EXPECT_EQ(client.Push("GET / HTTP/1.0\r\n", 16), B_OK);
		EXPECT_EQ(client.Push("\r\n", 2), B_OK);
		EXPECT_EQ(client.Flush(), B_OK);
		EXPECT_EQ(PopAll(client), reply);
	}
	// One request for each name in the loop.
	ASSERT_EQ(server.Requests().size(), 2u);
	EXPECT_EQ(server.Requests()[0], "GET / HTTP/1.0\r\n\r\n");
}


TEST(TlsClient, RefusesCertificatesThatDoNotCheckOut)
{
	const TestCa& ca = TestCa::Shared();
	ASSERT_TRUE(ca.IsValid());
	struct Case {
		const char* what;
		std::string cert;
		std::string key;
		std::string caFile;
	};
	// The first two cases keep the right CA file and change the certificate. The third keeps the
	// good certificate and changes the CA setting, so each refusal has a single cause.
	const Case cases[] = {
		{ "issued for another host", ca.OtherHostCert(), ca.OtherHostKey(), ca.CaFile() },
		{ "from an untrusted CA", ca.UntrustedCert(), ca.UntrustedKey(), ca.CaFile() },
		{ "test CA not configured", ca.ServerCert(), ca.ServerKey(), "" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		TlsTestServer server(c.cert, c.key);
		ASSERT_TRUE(server.IsValid());
		server.SetDefaultReply("HTTP/1.1 200 OK\r\n\r\n");
		TlsClient client;
		ASSERT_EQ(client.SetServerName(server.HostPort().c_str()), B_OK);
		client.SetCaFile(c.caFile.c_str());
		EXPECT_NE(client.Activate(), B_OK);
		EXPECT_FALSE(client.IsActive());
		// After a failed handshake the client must refuse to carry data in either direction, and
		// the server must not have received a request.
		EXPECT_NE(client.Push("x", 1), B_OK);
		EXPECT_NE(client.Flush(), B_OK);
		char byte;
		EXPECT_LT(client.Pop(&byte, 1), 0);
		EXPECT_TRUE(server.Requests().empty());
	}
}


// Sessions share what they may of their set-up, but never trust what the CA
// file no longer says: a file rewritten in place, or another file, is read
// again for the next session.
TEST(TlsClient, AChangedCaFileIsReadAgainForTheNextSession)
{
	const TestCa& ca = TestCa::Shared();
	ASSERT_TRUE(ca.IsValid());
	TlsTestServer server(ca.ServerCert(), ca.ServerKey());
	ASSERT_TRUE(server.IsValid());
	server.SetDefaultReply("HTTP/1.1 200 OK\r\n\r\n");
	const std::string path = ca.Folder() + "/rewritten-ca.pem";
	// Overwrites the file under the same path, so a client that went by the path alone would go on
	// trusting the old contents.
	auto copy = [&](const std::string& from) {
		std::string command = "cp " + from + " " + path;
		return std::system(command.c_str()) == 0;
	};
	struct Step {
		const char* what;
		std::string file; // copied to path first, unless empty
		std::string used;
		bool trusted;
	};
	// The order matters, as each step starts from the file and the set-up that the one before
	// left. The third puts another CA under the known path and the server must be refused; the
	// fourth puts the first CA back and it must be accepted again.
	const Step steps[] = {
		{ "the server's CA", ca.CaFile(), path, true },
		{ "the same again", "", path, true },
		{ "rewritten with another CA", ca.UntrustedCaFile(), path, false },
		{ "back to the server's CA", ca.CaFile(), path, true },
		{ "no CA file", "", "", false },
		{ "the server's CA under its own name", "", ca.CaFile(), true },
	};
	for (const Step& step : steps) {
		SCOPED_TRACE(step.what);
		if (!step.file.empty()) {
			ASSERT_TRUE(copy(step.file));
		}
		TlsClient client;
		ASSERT_EQ(client.SetServerName(server.HostPort().c_str()), B_OK);
		ASSERT_EQ(client.SetCaFile(step.used.c_str()), B_OK);
		// Compares success with the expected trust, so a refusal may carry any error code.
		EXPECT_EQ(client.Activate() == B_OK, step.trusted);
	}
	// The folder belongs to the shared test CA, which other tests use too.
	unlink(path.c_str());
}


// The system's roots come from the default file (read once per process) and
// the default folder; a child process gets both pointed at test CAs before
// its first handshake.
TEST(TlsClient, TrustsTheSystemRootsFileAndFolder)
{
	// The parent runs this same test in a child and stops here, so the environment and signal
	// changes below stay out of the parent.
	if (!IsChild("roots")) {
		EXPECT_EQ(
		        RunChild("TlsClient.TrustsTheSystemRootsFileAndFolder", "roots", {}), kChildPassed);
		return;
	}
	// The test server may write to a client that has already refused it.
	signal(SIGPIPE, SIG_IGN);
	// Two separate CAs: the roots of the first go into the file and the folder, while nothing of
	// the second is installed, so its server must stay unknown.
	TestCa ca;
	TestCa stranger;
	ASSERT_TRUE(ca.IsValid() && stranger.IsValid());
	std::string folder = ca.Folder() + "/roots";
	// OpenSSL finds certificates in a folder through links named after a hash of the subject,
	// which rehash creates. A plain copy would not be found.
	std::string rehash = "mkdir " + folder + " && cp " + ca.UntrustedCaFile() + " " + folder
	        + " && openssl rehash " + folder;
	ASSERT_EQ(std::system(rehash.c_str()), 0);
	// OpenSSL takes its default certificate file and folder from these two variables.
	setenv("SSL_CERT_FILE", ca.CaFile().c_str(), 1);
	setenv("SSL_CERT_DIR", folder.c_str(), 1);

	// Each root is in one place only: the first server can be accepted only through the file, the
	// second only through the folder.
	TlsTestServer fromFile(ca.ServerCert(), ca.ServerKey());
	TlsTestServer fromFolder(ca.UntrustedCert(), ca.UntrustedKey());
	TlsTestServer unknown(stranger.ServerCert(), stranger.ServerKey());
	for (TlsTestServer* server : { &fromFile, &fromFolder, &unknown }) {
		ASSERT_TRUE(server->IsValid());
		server->SetDefaultReply("HTTP/1.1 200 OK\r\n\r\n");
	}
	// Twice each: the second handshake uses the roots read by the first.
	for (int round = 0; round < 2; round++) {
		SCOPED_TRACE(round);
		EXPECT_EQ(ActivateWithSystemRoots(fromFile), B_OK);
		EXPECT_EQ(ActivateWithSystemRoots(fromFolder), B_OK);
		EXPECT_NE(ActivateWithSystemRoots(unknown), B_OK);
	}
	EndChild();
}


TEST(TlsClient, FailsWhenNobodyListens)
{
	uint16 port;
	{
		// The peer is destroyed at the end of this block, which leaves a port that was just in use
		// and has no listener.
		ScriptedPeer gone;
		port = gone.Port();
	}
	TlsClient client;
	std::string name = "127.0.0.1:" + std::to_string(port);
	ASSERT_EQ(client.SetServerName(name.c_str()), B_OK);
	EXPECT_EQ(client.Activate(), B_CONNECTION_REFUSED);
}


TEST(TlsClient, TimeoutEndsAHandshakeThePeerNeverAnswers)
{
	// The peer's kernel accepts the connection, but nobody speaks TLS.
	ScriptedPeer silent;
	TlsClient client;
	std::string name = "127.0.0.1:" + std::to_string(silent.Port());
	ASSERT_EQ(client.SetServerName(name.c_str()), B_OK);
	// Has to be set before Activate, since the wait it limits happens inside that call.
	client.SetTimeout(200000);
	EXPECT_EQ(client.Activate(), B_TIMED_OUT);
}


TEST(TlsClient, AbortFromAnotherThreadEndsABlockedHandshake)
{
	ScriptedPeer silent;
	TlsClient client;
	std::string name = "127.0.0.1:" + std::to_string(silent.Port());
	ASSERT_EQ(client.SetServerName(name.c_str()), B_OK);
	client.SetTimeout(0);
	std::thread aborter([&] {
		// Accept returns once the connection is there, so the abort does not come before the
		// client has begun to connect.
		ASSERT_TRUE(silent.Accept());
		client.Abort();
	});
	EXPECT_NE(client.Activate(), B_OK);
	// The thread uses the client and the peer by reference, so it has to finish before they are
	// destroyed.
	aborter.join();
}

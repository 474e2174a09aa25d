#ifndef CHIRPA_TESTS_TLSTESTSERVER_H
#define CHIRPA_TESTS_TLSTESTSERVER_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTPS server on 127.0.0.1 for the Passport tests. Each connection
// gets one scripted reply: the server reads the request up to the end of its
// header block, records it, writes the next reply of its script (or the
// default reply when the script is used up; with neither it closes without a
// word) and closes. A reply can be cut into TLS records of recordSize bytes
// to show how a client copes with a reply that arrives in pieces.
//
// It serves one connection at a time on its own thread; every socket wait has
// a deadline of 10 s so a stuck client cannot hang a test.
class TlsTestServer {
public:
	TlsTestServer(const std::string& certFile, const std::string& keyFile);
	~TlsTestServer();

	bool IsValid() const { return listener >= 0 && context != nullptr; }
	uint16_t Port() const { return port; }
	// "localhost:port", the form a login-server value or Location carries.
	std::string HostPort() const;

	// recordDelayMs pauses before every record after the first (a server that
	// trickles its reply).
	void AddReply(const std::string& bytes, size_t recordSize = 0, int recordDelayMs = 0);
	void SetDefaultReply(const std::string& bytes, size_t recordSize = 0);

	// Requests received so far, each up to and including its blank line.
	std::vector<std::string> Requests() const;
	// Connections whose handshake failed (the client refused us, or gave up).
	int FailedHandshakes() const;

	TlsTestServer(const TlsTestServer&) = delete;
	TlsTestServer& operator=(const TlsTestServer&) = delete;

private:
	struct Reply {
		std::string bytes;
		size_t recordSize = 0;
		int recordDelayMs = 0;
	};

	void Serve();
	void HandleConnection(int fd);
	bool NextReply(Reply* reply);

	int listener;
	int wakeup; // written by the destructor to end Serve
	uint16_t port;
	void* context; // SSL_CTX, owned
	std::atomic<int> current; // the connection being served, or -1

	mutable std::mutex lock; // guards the members below
	std::deque<Reply> script;
	bool hasDefault;
	Reply defaultReply;
	std::vector<std::string> requests;
	int failedHandshakes;

	std::thread thread;
};

#endif // CHIRPA_TESTS_TLSTESTSERVER_H

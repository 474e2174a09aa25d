#ifndef CHIRPA_TESTS_FAULTSUPPORT_H
#define CHIRPA_TESTS_FAULTSUPPORT_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Message.h>

#include "TestSupport.h"

class MsnMainSessionData;
class ScriptedPeer;

// A loopback port bound but not listening, so connecting to it is refused;
// held while the object lives.
class RefusingPort {
public:
	RefusingPort();
	~RefusingPort();
	int Port() const { return port; }
	std::string Address() const { return "127.0.0.1:" + std::to_string(port); }

private:
	int fd;
	int port;
};

// Waits (bounded) until the process is back to count threads; true when it is.
// Joined threads may linger in the task list for a moment.
bool ThreadsBackTo(int count);

// Every forward-list contact as "account/nick/status", in list order.
std::string DescribeForwardList(MsnMainSessionData* store);

// Reads a text message the client wrote ("MSG id U length" and its payload)
// and returns the text behind the header block; empty on anything else.
std::string ReadTextMessage(ScriptedPeer& peer);

// Bytes of a flattened settings message with these fields (a clear-text
// password, as older files held, when one is given).
std::string SettingsFile(const char* account, int32 groupmethod, const char* password = nullptr);
// In a child playing "read-only" (a folder it may not write) or "disk-full":
// the first runs as nobody when it is root, who writes anywhere; in the
// second a file size limit of diskLimit bytes stands in for the full disk.
// Nothing in any other child.
void TakeWriteFaultRole(long diskLimit);
// The names in folder, sorted.
std::vector<std::string> FolderEntries(const std::string& folder);

#endif // CHIRPA_TESTS_FAULTSUPPORT_H

#ifndef CHIRPA_TESTS_NOTIFICATIONTESTSUPPORT_H
#define CHIRPA_TESTS_NOTIFICATIONTESTSUPPORT_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Message.h>

#include "TempConfig.h"

class MsnMainSession;
class MsnMainSessionData;
class ScriptedPeer;

// The client's side of VER, CVR and USR TWN I on a peer that has accepted it,
// every byte checked, the server's replies sent; ids start at 0.
::testing::AssertionResult ExchangeVersions(ScriptedPeer& peer, const std::string& account);
// Connects session to peer, logs in and exchanges versions: the server's next
// line is its answer to USR TWN I.
::testing::AssertionResult LoginUpToPassport(MsnMainSession& session, ScriptedPeer& peer,
        const std::string& account, const char* password, const char* status = "NLN");

// The store in one line: own values, groups with their members, and the
// forward list with nickname and status.
std::string DescribeStore(MsnMainSessionData* store);
// Event codes in arrival order with their interesting fields, 'logC' left out.
std::string DescribeEvents(const std::vector<BMessage>& events);
// Every 'logC' text, in order.
std::vector<std::string> LogLines(const std::vector<BMessage>& events);

// The challenge answer's digest, computed independently of the program.
std::string Md5Hex(const std::string& text);

// Replies of a Passport server; host is what goes behind https://.
std::string NexusReply(const std::string& loginServer);
std::string TicketReply(const std::string& ticket);
std::string RedirectReply(const std::string& target);

#endif // CHIRPA_TESTS_NOTIFICATIONTESTSUPPORT_H

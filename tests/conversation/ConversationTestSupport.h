#ifndef CHIRPA_TESTS_CONVERSATIONTESTSUPPORT_H
#define CHIRPA_TESTS_CONVERSATIONTESTSUPPORT_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Message.h>

class MsnMainSession;
class ScriptedPeer;

// A conversation's events in arrival order, 'logC' left out:
// "Mcjd(acc/nick) Minm(acc/nick/text) Mund(acc/text) ...".
std::string DescribeChatEvents(const std::vector<BMessage>& events);

// What the client writes for one text message with the given id.
std::string TextMessage(int id, const std::string& text);
// What a switchboard sends for a text message from account.
std::string IncomingMessage(
        const std::string& account, const std::string& nick, const std::string& payload);
std::string IncomingText(
        const std::string& account, const std::string& nick, const std::string& text);

// Signs session in on peer (which it connects to) with no Passport step: the
// server says USR OK at once. The next id the client sends is 5.
::testing::AssertionResult SignInWithoutPassport(
        MsnMainSession& session, ScriptedPeer& peer, const std::string& account);

#endif // CHIRPA_TESTS_CONVERSATIONTESTSUPPORT_H

#ifndef CHIRPA_TESTS_TESTSUPPORT_H
#define CHIRPA_TESTS_TESTSUPPORT_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <Message.h>
#include <SupportDefs.h>

// Small helpers every test program may use. Every wait is bounded as a guard
// against a hang, never as a measure of speed.

// Checks condition every step until it holds (true) or limit has passed
// (false, after one last check).
bool WaitUntil(const std::function<bool()>& condition,
        std::chrono::milliseconds limit = std::chrono::seconds(30),
        std::chrono::milliseconds step = std::chrono::milliseconds(5));

// Threads of this process right now; with a name, only those of that name
// (as spawn_thread gave it). Joined threads may linger in the list a moment.
int CountThreads(const char* name = NULL);

// The whole file, empty when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// The permission bits of path, 0 when it cannot be read.
unsigned ModeOf(const std::string& path);

// An event or command code as its four characters, e.g. "Mcls".
std::string CodeWord(uint32 what);
// The codes of events, 'logC' left out, separated by blanks; each followed by
// what detail makes of its event, when given.
std::string EventCodes(const std::vector<BMessage>& events,
        const std::function<std::string(const BMessage&)>& detail = nullptr);

#endif // CHIRPA_TESTS_TESTSUPPORT_H

/*
 * Picks two moments out of the notification server's lines, the USR line with OK and the last
 * group or contact line a SYN reply announced, and prints each through Mark().
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BenchTrace.h"
#include "MsnSession.h"

namespace {

// The synchronisation's lines: announced by the SYN reply, counted as they
// come. Only the notification session's receive thread touches them.
std::atomic<int64> expectedListLines { -1 };
std::atomic<int64> listLines { 0 };

} // namespace


bool
BenchTrace::Enabled()
{
	// Read once, at the first call; a later change of the environment has no effect.
	static const bool enabled = [] {
		const char* value = std::getenv("CHIRPA_BENCH_TRACE");
		return value != NULL && std::strcmp(value, "1") == 0;
	}();
	return enabled;
}


void
BenchTrace::Mark(const char* what, int64 value)
{
	if (Enabled())
		std::fprintf(stderr, "chirpa-trace %s %lld %lld\n", what, static_cast<long long>(value),
		        static_cast<long long>(system_time()));
}


void
BenchTrace::NotificationLine(const BString& message)
{
	if (!Enabled())
		return;
	BString command = MsnSession::Split(message, 1, ' ');
	if (command == "USR" && MsnSession::Split(message, 3, ' ') == "OK")
		Mark("signed-in", 0);
	else if (command == "SYN") {
		listLines = 0;
		// "SYN 1 5 12 3" announces 12 + 3 = 15 lines; a field Count() rejects adds 0.
		expectedListLines = MsnSession::Count(MsnSession::Split(message, 4, ' '))
		        + MsnSession::Count(MsnSession::Split(message, 5, ' '));
	} else if ((command == "LST" || command == "LSG") && ++listLines == expectedListLines)
		Mark("list-complete", listLines);
}

/*
 * Prints timing lines to standard error from two sources: session and store events, which arrive
 * as messages on this looper, and view draws, which come straight through a static hook. Both end
 * in Mark, which writes one line per call.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <Message.h>
#include <OS.h>
#include <OutlineListView.h>
#include <View.h>

#include "BenchTrace.h"
#include "EventCodes.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"


bool
BenchTrace::Enabled()
{
	// The environment is read once, on the first call; the value must be exactly "1", so "true" or
	// "01" leaves tracing off.
	static const bool enabled = [] {
		const char* value = std::getenv("CHIRPA_BENCH_TRACE");
		return value != NULL && std::strcmp(value, "1") == 0;
	}();
	return enabled;
}


BenchTrace::BenchTrace()
    : BLooper("bench trace")
{
	Run();
	BView::SetDrawHook(&BenchTrace::ViewDrawn);
}


void
BenchTrace::Watch(MsnMainSession* session)
{
	session->Subscribe(this);
	session->GetSessionData()->Subscribe(this);
}


void
BenchTrace::MessageReceived(BMessage* message)
{
	switch (message->what) {
	case kSignedIn:
		Mark("signed-in", 0);
		break;
	case kListSynchronised:
		Mark("list-complete", 0);
		break;
	case kContactChanged:
		Mark("contact-changed", 0, BPrivate::PostedAt(*message));
		break;
	default:
		break;
	}
}


void
BenchTrace::Mark(const char* what, int64 value, bigtime_t when)
{
	// Callers without a time of their own leave when at 0 and get the current time.
	if (when <= 0)
		when = system_time();
	std::fprintf(stderr, "chirpa-trace %s %lld %lld\n", what, static_cast<long long>(value),
	        static_cast<long long>(when));
}


// The contact list's draws: how many rows it holds, how much it drew, and
// how long that took.
void
BenchTrace::ViewDrawn(BView* view, BRect updateRect, bigtime_t duration)
{
	if (std::strcmp(view->Name(), "ContactListView") != 0)
		return;
	BOutlineListView* list = dynamic_cast<BOutlineListView*>(view);
	if (list == NULL)
		return;
	Mark("drawn-rows", list->FullListCountItems());
	// BRect edges are inclusive: a rect from 0 to 18 has Height() 18 but covers 19 pixel rows.
	Mark("drawn-height", static_cast<int64>(updateRect.Height() + 1));
	Mark("drawn-us", duration);
}

#include "StatusTable.h"

namespace {

// Resource ids of the status pictures.
const int32 kOfflinePicture = 1;
const int32 kOnlinePicture = 2;
const int32 kAwayPicture = 3;
const int32 kBusyPicture = 4;

// Sorted by status: online first, offline last, busy just above offline and
// every other status in between, in no order among themselves.
const int32 kOnlineRank = 0;
const int32 kAwayRank = 1;
const int32 kBusyRank = 2;
const int32 kOfflineRank = 3;

// The choices in menu order, then the offline status nobody can choose.
const StatusInfo kStatuses[] = {
	{ "NLN", "Online", " (Online)", kOnlinePicture, kOnlineRank },
	{ "AWY", "Away", " (Away)", kAwayPicture, kAwayRank },
	{ "IDL", "Idle", " (Idle)", kAwayPicture, kAwayRank },
	{ "BSY", "Busy", " (Busy)", kBusyPicture, kBusyRank },
	{ "BRB", "Be right back", " (Be right back)", kAwayPicture, kAwayRank },
	{ "PHN", "On the phone", " (On the phone)", kBusyPicture, kAwayRank },
	{ "LUN", "Out for lunch", " (Lunch)", kAwayPicture, kAwayRank },
	{ "HDN", "Hidden", " (Hidden)", kOfflinePicture, kAwayRank },
	{ "FLN", "Offline", "", kOfflinePicture, kOfflineRank },
};

static_assert(sizeof(kStatuses) / sizeof(kStatuses[0]) == StatusTable::kChoiceCount + 1);

} // namespace


const StatusInfo*
StatusTable::Choices()
{
	return kStatuses;
}


int32
StatusTable::CountChoices()
{
	return kChoiceCount;
}


const StatusInfo*
StatusTable::Find(const BString& code)
{
	for (const StatusInfo& status : kStatuses) {
		if (code == status.code)
			return &status;
	}
	return NULL;
}


int32
StatusTable::Rank(const BString& code)
{
	const StatusInfo* status = Find(code);
	return status != NULL ? status->rank : kAwayRank;
}

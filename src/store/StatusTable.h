#ifndef CHIRPA_STORE_STATUSTABLE_H
#define CHIRPA_STORE_STATUSTABLE_H

#include <SupportDefs.h>
#include <String.h>

// What the program knows of each status code of the service: the label of
// its menu item, the suffix of the window title, the picture of its rows and
// its place when the list is sorted by status.
struct StatusInfo {
	const char* code;
	const char* label;
	const char* suffix;
	int32 picture; // resource id of the row picture
	int32 rank; // lower sorts first
};

class StatusTable {
public:
	// The statuses the user can choose, in menu order.
	static const StatusInfo* Choices();
	static int32 CountChoices();

	// The entry of a code, the offline "FLN" included; NULL for a code the
	// service does not define (the comparison is case-sensitive).
	static const StatusInfo* Find(const BString& code);
	// Where a row with this status sorts; unknown codes sort with the away
	// statuses.
	static int32 Rank(const BString& code);

	static const int32 kChoiceCount = 8;

private:
	StatusTable() = delete;
};

#endif // CHIRPA_STORE_STATUSTABLE_H

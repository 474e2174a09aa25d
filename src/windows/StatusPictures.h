#ifndef CHIRPA_WINDOWS_STATUSPICTURES_H
#define CHIRPA_WINDOWS_STATUSPICTURES_H

#include <String.h>

class BBitmap;

// The seven pictures of the rows: one per kind of status, the blocked
// contact, and the participant with and without the typing mark. A list
// view owns one and hands it to its rows.
class StatusPictures {
public:
	StatusPictures();
	~StatusPictures();

	// NULL for a code the service does not define, and for a picture that
	// could not be loaded.
	const BBitmap* ForStatus(const BString& status) const;
	const BBitmap* Blocked() const;
	const BBitmap* Participant() const;
	const BBitmap* Typing() const;

	StatusPictures(const StatusPictures&) = delete;
	StatusPictures& operator=(const StatusPictures&) = delete;

private:
	const BBitmap* _Picture(int32 id) const;

	static const int32 kCount = 7;
	BBitmap* pictures[kCount]; // owned; resource ids 1 to 7, NULL where one could not be loaded
};

#endif // CHIRPA_WINDOWS_STATUSPICTURES_H

/*
 * Loads the bitmaps from the program's resources once and lends them out by meaning. StatusTable
 * turns a status code into a picture id, the other pictures have fixed ids, and _Picture() turns
 * an id into its array entry.
 */
#include <Bitmap.h>
#include <TranslationUtils.h>

#include "StatusPictures.h"
#include "StatusTable.h"

namespace {

// Resource ids of the pictures that belong to no status.
const int32 kBlockedPicture = 5;
const int32 kParticipantPicture = 6;
const int32 kTypingPicture = 7;

} // namespace


StatusPictures::StatusPictures()
{
	for (int32 i = 0; i < kCount; i++)
		pictures[i] = BTranslationUtils::GetBitmap('PNG ', i + 1);
}


StatusPictures::~StatusPictures()
{
	for (BBitmap* picture : pictures)
		delete picture;
}


const BBitmap*
StatusPictures::ForStatus(const BString& status) const
{
	const StatusInfo* known = StatusTable::Find(status);
	return known != NULL ? _Picture(known->picture) : NULL;
}


const BBitmap*
StatusPictures::Blocked() const
{
	return _Picture(kBlockedPicture);
}


const BBitmap*
StatusPictures::Participant() const
{
	return _Picture(kParticipantPicture);
}


const BBitmap*
StatusPictures::Typing() const
{
	return _Picture(kTypingPicture);
}


const BBitmap*
StatusPictures::_Picture(int32 id) const
{
	// Ids start at 1, so id 7 is pictures[6]; an id outside the range gives NULL.
	return id >= 1 && id <= kCount ? pictures[id - 1] : NULL;
}

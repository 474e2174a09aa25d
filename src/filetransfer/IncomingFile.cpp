/*
 * Takes in a file piece by piece and gives it its real name only when it is complete. Open cleans
 * the offered name and reserves a free one by creating the part file, Write appends, Commit
 * flushes, closes and renames, and Discard throws the part file away. The open flag ties them
 * together: without a successful Open before them, Write and Commit return B_NO_INIT and Discard
 * does nothing.
 */
#include <Entry.h>
#include <Path.h>

#include "IncomingFile.h"

namespace {

const char* const kPartSuffix = ".part";


// The length of text cut to at most limit bytes without splitting a UTF-8
// sequence.
int32
CutLength(const BString& text, int32 limit)
{
	if (text.Length() <= limit)
		return text.Length();
	// text[limit] is the first byte cut off; if it continues a sequence, the cut moves back to
	// where that sequence starts. "aé" (61 C3 A9) with limit 2 finds A9 at text[2], so length
	// drops to 1.
	int32 length = limit;
	while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xc0) == 0x80)
		length--;
	return length;
}


// The extension (from the last dot, the dot included) unless the dot starts
// the name or the extension is unreasonably long.
int32
ExtensionStart(const BString& name)
{
	int32 dot = name.FindLast('.');
	// No dot (-1) and a leading one (0) both mean no extension. The 32-byte cap leaves
	// NumberedName room for a stem.
	if (dot <= 0 || name.Length() - dot > 32)
		return name.Length();
	return dot;
}


BString
Joined(const BString& folder, const BString& leaf)
{
	BString path(folder);
	if (!path.IsEmpty() && path[path.Length() - 1] != '/')
		path << '/';
	path << leaf;
	return path;
}

} // namespace


IncomingFile::IncomingFile()
    : number(0)
    , open(false)
    , committed(false)
{
}


IncomingFile::~IncomingFile()
{
	Discard();
}


status_t
IncomingFile::Open(const char* newFolder, const BString& offeredName)
{
	Discard();
	folder = newFolder;
	safeName = SafeName(offeredName);
	committed = false;
	// A number is free only when neither the final name nor its part file exists; an error other
	// than B_FILE_EXISTS ends the search.
	for (int32 n = 0; n <= kMaxNumber; n++) {
		BString candidate = NumberedName(safeName, n);
		BString candidatePath = Joined(folder, candidate);
		if (BEntry(candidatePath.String()).Exists())
			continue;
		BString candidatePart = candidatePath;
		candidatePart << kPartSuffix;
		// Exclusive creation: never an existing file, never through a link.
		status_t status = file.SetTo(candidatePart.String(), B_WRITE_ONLY | B_FAIL_IF_EXISTS);
		if (status == B_FILE_EXISTS)
			continue;
		if (status != B_OK)
			return status;
		name = candidate;
		path = candidatePath;
		partPath = candidatePart;
		number = n;
		open = true;
		return B_OK;
	}
	return B_FILE_EXISTS;
}


status_t
IncomingFile::Write(const void* buffer, size_t size)
{
	if (!open)
		return B_NO_INIT;
	const char* bytes = static_cast<const char*>(buffer);
	while (size > 0) {
		ssize_t written = file.Write(bytes, size);
		if (written < 0)
			return static_cast<status_t>(written);
		// Without this a write that makes no progress would loop forever.
		if (written == 0)
			return B_DEVICE_FULL;
		bytes += written;
		size -= static_cast<size_t>(written);
	}
	return B_OK;
}


status_t
IncomingFile::Commit()
{
	if (!open)
		return B_NO_INIT;
	status_t status = file.Sync();
	// open stays true, so Discard or the destructor still removes the part file.
	if (status != B_OK)
		return status;
	file.Unset();
	// Part file and final name were free when the transfer began; a file of
	// that name may have appeared since, and it is left alone.
	for (int32 n = number; n <= kMaxNumber; n++) {
		// If "a (1).txt" was chosen at Open but exists by now, the next round tries "a (2).txt".
		BString candidate = NumberedName(safeName, n);
		BString candidatePath = Joined(folder, candidate);
		BEntry entry(partPath.String());
		status = entry.Rename(candidatePath.String(), false);
		if (status == B_FILE_EXISTS)
			continue;
		if (status != B_OK)
			break;
		name = candidate;
		path = candidatePath;
		open = false;
		committed = true;
		return B_OK;
	}
	open = false;
	BEntry(partPath.String()).Remove();
	return status;
}


void
IncomingFile::Discard()
{
	if (!open)
		return;
	file.Unset();
	BEntry(partPath.String()).Remove();
	open = false;
}


const BString&
IncomingFile::Name() const
{
	return name;
}


const BString&
IncomingFile::Path() const
{
	return path;
}


const BString&
IncomingFile::PartPath() const
{
	return partPath;
}


BString
IncomingFile::SafeName(const BString& offered)
{
	int32 start = 0;
	for (int32 i = 0; i < offered.Length(); i++) {
		if (offered[i] == '/' || offered[i] == '\\')
			start = i + 1;
	}
	BString clean;
	for (int32 i = start; i < offered.Length(); i++) {
		unsigned char byte = static_cast<unsigned char>(offered[i]);
		if (byte < 0x20 || byte == 0x7f)
			continue;
		// Applies only while nothing has been kept: "../.. a.txt" gives "a.txt", but "a. b" stays
		// whole.
		if (clean.IsEmpty() && (byte == '.' || byte == ' '))
			continue;
		clean << offered[i];
	}
	while (!clean.IsEmpty() && clean[clean.Length() - 1] == ' ')
		clean.Truncate(clean.Length() - 1);
	if (clean.IsEmpty())
		clean = "received file";
	return NumberedName(clean, 0);
}


BString
IncomingFile::NumberedName(const BString& name, int32 n)
{
	int32 extensionStart = ExtensionStart(name);
	BString stem;
	name.CopyInto(stem, 0, extensionStart);
	BString extension;
	name.CopyInto(extension, extensionStart, name.Length() - extensionStart);
	BString suffix;
	if (n > 0)
		suffix << " (" << n << ")";
	// For numbers up to kMaxNumber the suffix takes at most 7 bytes and the extension 32, so the
	// stem keeps at least 211.
	int32 room = kMaxNameLength - extension.Length() - suffix.Length();
	stem.Truncate(CutLength(stem, room));
	BString result(stem);
	result << suffix << extension;
	return result;
}

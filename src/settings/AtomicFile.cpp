/*
 * Replaces a file as a whole: the bytes go to a temporary file in the target's folder, which is
 * synced and then renamed over the target. If writing, syncing or renaming fails, the temporary
 * file is removed and the error returned.
 */
#include <Directory.h>
#include <Entry.h>
#include <File.h>
#include <OS.h>
#include <Path.h>
#include <String.h>

#include "AtomicFile.h"

namespace {

status_t
WriteFully(BFile& file, const char* bytes, size_t length)
{
	size_t done = 0;
	while (done < length) {
		// A write may take fewer bytes than asked: if 4 of 10 go out, the next starts at offset 4
		// with 6 left.
		ssize_t written = file.WriteAt(off_t(done), bytes + done, length - done);
		if (written < 0)
			return status_t(written);
		if (written == 0)
			return B_IO_ERROR;
		done += size_t(written);
	}
	return B_OK;
}

} // namespace


status_t
AtomicFile::Write(const char* folder, const char* name, const void* bytes, size_t length)
{
	// A symbolic link stays: the file it leads to is the one replaced, beside
	// which the temporary file must lie for the rename to be atomic.
	BPath named(folder, name);
	if (named.InitCheck() != B_OK)
		return B_BAD_VALUE;
	BEntry resolved(named.Path(), true);
	BPath target, targetFolder;
	status_t status = resolved.GetPath(&target);
	if (status != B_OK)
		return status;
	if (target.GetParent(&targetFolder) != B_OK)
		return B_BAD_VALUE;
	BString temporaryName;
	temporaryName << "." << target.Leaf() << "." << static_cast<long long>(system_time()) << "-"
	              << static_cast<long>(find_thread(NULL));
	BPath temporary(targetFolder.Path(), temporaryName.String());
	if (temporary.InitCheck() != B_OK)
		return B_BAD_VALUE;

	BFile file;
	file.SetCreationMode(0600);
	status = file.SetTo(temporary.Path(), B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS);
	if (status != B_OK)
		return status;
	status = WriteFully(file, static_cast<const char*>(bytes), length);
	// The data must reach the disk before the rename, or a crash could leave the target's name on
	// incomplete contents.
	if (status == B_OK)
		status = file.Sync();
	file.Unset();

	BEntry entry(temporary.Path());
	if (status == B_OK)
		status = entry.Rename(target.Path(), true);
	if (status != B_OK) {
		entry.Remove();
		return status;
	}
	BDirectory(targetFolder.Path()).Sync();
	return B_OK;
}

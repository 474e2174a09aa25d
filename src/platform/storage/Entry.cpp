#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Entry.h>
#include <Path.h>

#include "ErrnoStatus.h"

namespace {

const int kMaxLinks = 40;

} // namespace


entry_ref::entry_ref()
{
}


entry_ref::entry_ref(const char* path)
    : path(path)
{
}


bool
entry_ref::operator==(const entry_ref& other) const
{
	return path == other.path;
}


BEntry::BEntry()
    : status(B_NO_INIT)
{
}


BEntry::BEntry(const entry_ref* ref)
    : status(B_NO_INIT)
{
	SetTo(ref);
}


status_t
BEntry::SetTo(const entry_ref* ref)
{
	if (ref == NULL || ref->path.IsEmpty()) {
		path = "";
		status = B_BAD_VALUE;
		return status;
	}
	return SetTo(ref->path.String());
}


BEntry::BEntry(const char* path, bool traverse)
    : status(B_NO_INIT)
{
	SetTo(path, traverse);
}


status_t
BEntry::SetTo(const char* newPath, bool traverse)
{
	BPath normalized(newPath);
	status = normalized.InitCheck();
	path = status == B_OK ? normalized.Path() : "";
	if (status != B_OK || !traverse)
		return status;

	// As many links as the kernel itself follows in one path.
	for (int hops = 0;; hops++) {
		struct stat info;
		if (lstat(path.String(), &info) != 0 || !S_ISLNK(info.st_mode))
			return status;
		if (hops == kMaxLinks)
			break;
		char target[PATH_MAX];
		ssize_t length = readlink(path.String(), target, sizeof(target) - 1);
		if (length <= 0)
			break;
		target[length] = '\0';
		BPath next;
		if (target[0] == '/') {
			next.SetTo(target);
		} else {
			BPath folder;
			BPath(path.String()).GetParent(&folder);
			next.SetTo(folder.Path(), target);
		}
		if (next.InitCheck() != B_OK)
			break;
		path = next.Path();
	}
	status = B_LINK_LIMIT;
	path = "";
	return status;
}


status_t
BEntry::InitCheck() const
{
	return status;
}


bool
BEntry::Exists() const
{
	struct stat info;
	return status == B_OK && lstat(path.String(), &info) == 0;
}


bool
BEntry::IsFile() const
{
	struct stat info;
	return status == B_OK && stat(path.String(), &info) == 0 && S_ISREG(info.st_mode);
}


bool
BEntry::IsDirectory() const
{
	struct stat info;
	return status == B_OK && stat(path.String(), &info) == 0 && S_ISDIR(info.st_mode);
}


bool
BEntry::IsSymLink() const
{
	struct stat info;
	return status == B_OK && lstat(path.String(), &info) == 0 && S_ISLNK(info.st_mode);
}


status_t
BEntry::GetPath(BPath* result) const
{
	if (result == nullptr)
		return B_BAD_VALUE;
	if (status != B_OK)
		return status;
	return result->SetTo(path.String());
}


status_t
BEntry::GetPermissions(mode_t* permissions) const
{
	if (status != B_OK)
		return status;
	struct stat info;
	if (lstat(path.String(), &info) != 0)
		return StatusFromErrno(errno);
	*permissions = info.st_mode & 07777;
	return B_OK;
}


status_t
BEntry::SetPermissions(mode_t permissions)
{
	if (status != B_OK)
		return status;
	struct stat info;
	if (lstat(path.String(), &info) != 0)
		return StatusFromErrno(errno);
	if (S_ISLNK(info.st_mode))
		return B_NOT_ALLOWED;
	return chmod(path.String(), permissions & 07777) == 0 ? B_OK : StatusFromErrno(errno);
}


status_t
BEntry::Remove()
{
	if (status != B_OK)
		return status;
	struct stat info;
	if (lstat(path.String(), &info) != 0)
		return StatusFromErrno(errno);
	int result = S_ISDIR(info.st_mode) ? rmdir(path.String()) : unlink(path.String());
	return result == 0 ? B_OK : StatusFromErrno(errno);
}


status_t
BEntry::Rename(const char* newPath, bool clobber)
{
	if (status != B_OK)
		return status;
	if (newPath == nullptr || newPath[0] == '\0')
		return B_BAD_VALUE;
	// A relative name stays in the entry's own folder.
	BPath target;
	if (newPath[0] == '/') {
		target.SetTo(newPath);
	} else {
		BPath folder;
		BPath(path.String()).GetParent(&folder);
		target.SetTo(folder.Path(), newPath);
	}
	if (target.InitCheck() != B_OK)
		return target.InitCheck();

	// rename(2) replaces the target atomically, so a reader sees the old file
	// or the new one, never a mix.
	int result;
	if (clobber) {
		result = rename(path.String(), target.Path());
	} else {
		result = renameat2(AT_FDCWD, path.String(), AT_FDCWD, target.Path(), RENAME_NOREPLACE);
		if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
			// The file system cannot refuse a replacement itself: a hard link
			// fails when the name is taken, and only then is the old name
			// dropped, so no file that appeared meanwhile is replaced.
			result = link(path.String(), target.Path());
			if (result == 0) {
				unlink(path.String());
			} else if (errno != EEXIST) {
				// No hard links here (a folder, or a file system without them).
				struct stat info;
				if (lstat(target.Path(), &info) == 0)
					return B_FILE_EXISTS;
				result = rename(path.String(), target.Path());
			}
		}
	}
	if (result != 0)
		return StatusFromErrno(errno);
	path = target.Path();
	return B_OK;
}

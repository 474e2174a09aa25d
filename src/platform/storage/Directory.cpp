/*
 * Wraps a folder path with a status that the other methods check before they touch the disk, and
 * offers a free function that makes a whole chain of folders. SetTo decides both fields: the path
 * is kept only if it names an existing folder. Failed system calls are reported through
 * StatusFromErrno.
 */
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Directory.h>
#include <Path.h>

#include "ErrnoStatus.h"


BDirectory::BDirectory()
    : status(B_NO_INIT)
{
}


BDirectory::BDirectory(const char* newPath)
    : status(B_NO_INIT)
{
	SetTo(newPath);
}


status_t
BDirectory::SetTo(const char* newPath)
{
	path = "";
	BPath normalized(newPath);
	status = normalized.InitCheck();
	if (status != B_OK)
		return status;
	struct stat info;
	if (stat(normalized.Path(), &info) != 0)
		status = StatusFromErrno(errno);
	else if (!S_ISDIR(info.st_mode))
		status = B_NOT_A_DIRECTORY;
	else
		path = normalized.Path();
	return status;
}


status_t
BDirectory::InitCheck() const
{
	return status;
}


bool
BDirectory::Contains(const char* entry, int32 nodeFlags) const
{
	if (status != B_OK || entry == nullptr || entry[0] == '\0')
		return false;
	BPath target;
	if (entry[0] == '/') {
		// An absolute path counts only when it lies inside this folder.
		target.SetTo(entry);
		// The closing slash keeps siblings out: for "/a/b" the prefix is "/a/b/", which "/a/bc"
		// does not match. The root already ends in one.
		std::string prefix(path.String());
		if (prefix != "/")
			prefix += "/";
		if (target.InitCheck() != B_OK || std::string(target.Path()).rfind(prefix, 0) != 0)
			return false;
	} else {
		target.SetTo(path.String(), entry);
	}
	struct stat info;
	// lstat does not follow links, so a link to a folder counts as B_SYMLINK_NODE, not as
	// B_DIRECTORY_NODE.
	if (target.InitCheck() != B_OK || lstat(target.Path(), &info) != 0)
		return false;
	int32 flavor = B_FILE_NODE;
	if (S_ISLNK(info.st_mode))
		flavor = B_SYMLINK_NODE;
	else if (S_ISDIR(info.st_mode))
		flavor = B_DIRECTORY_NODE;
	return (nodeFlags & flavor) != 0;
}


status_t
BDirectory::CreateDirectory(const char* entry, BDirectory* directory)
{
	if (status != B_OK)
		return status;
	if (entry == nullptr || entry[0] == '\0')
		return B_BAD_VALUE;
	BPath target = entry[0] == '/' ? BPath(entry) : BPath(path.String(), entry);
	if (target.InitCheck() != B_OK)
		return target.InitCheck();
	if (mkdir(target.Path(), 0755) != 0)
		return StatusFromErrno(errno);
	// If SetTo fails here, its error is returned although the folder has been made.
	return directory != nullptr ? directory->SetTo(target.Path()) : B_OK;
}


const char*
BDirectory::Path() const
{
	return status == B_OK ? path.String() : nullptr;
}


status_t
BDirectory::Sync() const
{
	if (status != B_OK)
		return status;
	int fd;
	do {
		fd = open(path.String(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	} while (fd < 0 && errno == EINTR);
	if (fd < 0)
		return StatusFromErrno(errno);
	// The result is taken before close, which could overwrite errno.
	status_t result = fsync(fd) == 0 ? B_OK : StatusFromErrno(errno);
	close(fd);
	return result;
}


status_t
create_directory(const char* path, mode_t mode)
{
	BPath normalized(path);
	if (normalized.InitCheck() != B_OK)
		return B_BAD_VALUE;
	// Makes each missing folder from the top down; existing ones are kept as
	// they are.
	std::string full(normalized.Path());
	// For "/a/b" the parts are "/a" and then, when no slash is left and end is npos, the full
	// "/a/b". The search starts at 1 to skip the leading slash.
	for (size_t end = full.find('/', 1);; end = full.find('/', end + 1)) {
		std::string part = full.substr(0, end);
		struct stat info;
		if (stat(part.c_str(), &info) == 0) {
			if (!S_ISDIR(info.st_mode))
				return B_NOT_A_DIRECTORY;
		} else if (errno != ENOENT) {
			// EEXIST is accepted because someone else may make the folder between stat and mkdir.
			return StatusFromErrno(errno);
		} else if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
			return StatusFromErrno(errno);
		}
		if (end == std::string::npos)
			break;
	}
	return B_OK;
}

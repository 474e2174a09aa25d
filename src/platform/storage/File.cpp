/*
 * Wraps a POSIX file descriptor as a positioned stream. SetTo opens the descriptor and records the
 * mode, Unset closes it, and status is B_OK only while fd is open, so methods check it before they
 * touch the descriptor. ReadAt and WriteAt take an explicit offset and leave the kernel's file
 * position alone; Seek and Position work on that position, which the inherited Read and Write
 * advance.
 */
#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <File.h>

#include "ErrnoStatus.h"


BFile::BFile()
    : fd(-1)
    , openMode(0)
    , creationMode(0644)
    , status(B_NO_INIT)
{
}


BFile::BFile(const char* path, uint32 openMode)
    : BFile()
{
	// The delegated constructor has already set fd to -1; without that, the Unset inside SetTo
	// would close an arbitrary descriptor.
	SetTo(path, openMode);
}


BFile::~BFile()
{
	Unset();
}


status_t
BFile::SetTo(const char* path, uint32 newOpenMode)
{
	// The old file is closed first, so a failed SetTo leaves the object with no file at all.
	Unset();
	if (path == nullptr || path[0] == '\0') {
		status = B_BAD_VALUE;
		return status;
	}
	int flags = O_CLOEXEC;
	switch (newOpenMode & 0x3) {
	case B_WRITE_ONLY:
		flags |= O_WRONLY;
		break;
	case B_READ_WRITE:
		flags |= O_RDWR;
		break;
	default:
		flags |= O_RDONLY;
		break;
	}
	if (newOpenMode & B_CREATE_FILE)
		flags |= O_CREAT;
	// O_EXCL has a defined meaning only together with O_CREAT, so this flag implies creation.
	if (newOpenMode & B_FAIL_IF_EXISTS)
		flags |= O_CREAT | O_EXCL;
	if (newOpenMode & B_ERASE_FILE)
		flags |= O_TRUNC;

	int opened;
	do {
		opened = open(path, flags, creationMode);
	} while (opened < 0 && errno == EINTR);
	if (opened < 0) {
		status = StatusFromErrno(errno);
		return status;
	}
	struct stat info;
	// open accepts a folder for reading, so the type is checked on the descriptor itself.
	if (fstat(opened, &info) != 0 || S_ISDIR(info.st_mode)) {
		close(opened);
		status = B_IS_A_DIRECTORY;
		return status;
	}
	// Not O_APPEND: writes go where WriteAt says, so "at end" is only where
	// the position starts.
	if (newOpenMode & B_OPEN_AT_END)
		lseek(opened, 0, SEEK_END);
	fd = opened;
	openMode = newOpenMode;
	status = B_OK;
	return status;
}


status_t
BFile::InitCheck() const
{
	return status;
}


void
BFile::Unset()
{
	// creationMode is kept for the next SetTo. A second Unset finds fd at -1 and closes nothing.
	if (fd >= 0)
		close(fd);
	fd = -1;
	openMode = 0;
	status = B_NO_INIT;
}


bool
BFile::IsReadable() const
{
	return status == B_OK && (openMode & 0x3) != B_WRITE_ONLY;
}


bool
BFile::IsWritable() const
{
	uint32 access = openMode & 0x3;
	return status == B_OK && (access == B_WRITE_ONLY || access == B_READ_WRITE);
}


ssize_t
BFile::ReadAt(off_t position, void* buffer, size_t size)
{
	if (status != B_OK)
		return status;
	// The byte count is returned as ssize_t, so a size above SSIZE_MAX could not be reported.
	if (position < 0 || (buffer == nullptr && size > 0) || size > SSIZE_MAX)
		return B_BAD_VALUE;
	// Reads until size bytes or the end of the file.
	size_t done = 0;
	while (done < size) {
		// pread may return less than asked: with size 10 and 4 bytes delivered, the next round
		// asks for 6 bytes at position + 4.
		ssize_t read = pread(fd, static_cast<char*>(buffer) + done, size - done, position + done);
		if (read < 0 && errno == EINTR)
			continue;
		// Bytes already read take precedence over the error.
		if (read < 0)
			return done > 0 ? static_cast<ssize_t>(done) : StatusFromErrno(errno);
		if (read == 0)
			break;
		done += read;
	}
	return static_cast<ssize_t>(done);
}


ssize_t
BFile::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (status != B_OK)
		return status;
	if (!IsWritable())
		return B_NOT_ALLOWED;
	if (position < 0 || (buffer == nullptr && size > 0) || size > SSIZE_MAX)
		return B_BAD_VALUE;
	size_t done = 0;
	while (done < size) {
		ssize_t written
		        = pwrite(fd, static_cast<const char*>(buffer) + done, size - done, position + done);
		if (written < 0 && errno == EINTR)
			continue;
		// Unlike in ReadAt, an error hides the count of bytes written before it, so the file may
		// already be partly changed.
		if (written < 0)
			return StatusFromErrno(errno);
		done += written;
	}
	return static_cast<ssize_t>(done);
}


off_t
BFile::Seek(off_t position, uint32 seekMode)
{
	if (status != B_OK)
		return status;
	off_t result = lseek(fd, position, seekMode);
	return result < 0 ? StatusFromErrno(errno) : result;
}


off_t
BFile::Position() const
{
	if (status != B_OK)
		return status;
	off_t result = lseek(fd, 0, SEEK_CUR);
	return result < 0 ? StatusFromErrno(errno) : result;
}


status_t
BFile::SetSize(off_t size)
{
	if (status != B_OK)
		return status;
	if (size < 0)
		return B_BAD_VALUE;
	// The file position stays put, even when the file now ends before it.
	return ftruncate(fd, size) == 0 ? B_OK : StatusFromErrno(errno);
}


status_t
BFile::GetSize(off_t* size) const
{
	if (size == nullptr)
		return B_BAD_VALUE;
	if (status != B_OK)
		return status;
	struct stat info;
	if (fstat(fd, &info) != 0)
		return StatusFromErrno(errno);
	*size = info.st_size;
	return B_OK;
}


status_t
BFile::Sync()
{
	if (status != B_OK)
		return status;
	return fsync(fd) == 0 ? B_OK : StatusFromErrno(errno);
}


void
BFile::SetCreationMode(mode_t mode)
{
	creationMode = mode;
}

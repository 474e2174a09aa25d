/*
 * Maps a system call's errno to the kit's status codes in one switch, so that BEntry and BFile
 * report failures in the same terms.
 */
#include <cerrno>

#include "ErrnoStatus.h"


status_t
StatusFromErrno(int error)
{
	switch (error) {
	case 0:
		return B_OK;
	case ENOENT:
		return B_ENTRY_NOT_FOUND;
	case EEXIST:
		return B_FILE_EXISTS;
	case EACCES:
	case EPERM:
		return B_PERMISSION_DENIED;
	case ENOTDIR:
		return B_NOT_A_DIRECTORY;
	case EISDIR:
		return B_IS_A_DIRECTORY;
	case ENAMETOOLONG:
		return B_NAME_TOO_LONG;
	case ENOSPC:
	case EDQUOT:
		return B_DEVICE_FULL;
	case EFBIG:
		return B_FILE_TOO_LARGE;
	case EROFS:
		return B_READ_ONLY_DEVICE;
	case ENOTEMPTY:
		return B_DIRECTORY_NOT_EMPTY;
	case ENOMEM:
		return B_NO_MEMORY;
	case EINVAL:
		return B_BAD_VALUE;
	case EBUSY:
		return B_BUSY;
	case EINTR:
		return B_INTERRUPTED;
	case EBADF:
		return B_FILE_ERROR;
	// Values without a case, such as ELOOP or EXDEV, end here and cannot be told apart by the
	// caller.
	default:
		return B_IO_ERROR;
	}
}

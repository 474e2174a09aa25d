/*
 * Fills a buffer from getrandom, looping because a call may return fewer bytes or be interrupted
 * by a signal.
 */
#include <cerrno>

#include <sys/random.h>

#include <Random.h>


status_t
get_random_bytes(void* buffer, size_t size)
{
	char* bytes = static_cast<char*>(buffer);
	size_t filled = 0;
	while (filled < size) {
		ssize_t got = getrandom(bytes + filled, size - filled, 0);
		if (got < 0) {
			if (errno == EINTR)
				continue;
			return B_ERROR;
		}
		filled += static_cast<size_t>(got);
	}
	return B_OK;
}

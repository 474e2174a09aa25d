/*
 * Builds sequential reading and writing on positioned access, and provides a stream held in
 * memory. Read and Write ask for Position, pass it to ReadAt or WriteAt and then Seek past the
 * bytes moved, so a subclass needs to supply only the positioned calls. BMallocIO keeps its
 * content and its position separately, and changing the size does not move the position.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include <DataIO.h>

namespace {

// The largest buffer a BMallocIO agrees to hold; a larger write or size is
// refused rather than attempted.
const off_t kMaxMallocSize = off_t(1) << 31;

} // namespace


BDataIO::~BDataIO() = default;


ssize_t
BPositionIO::Read(void* buffer, size_t size)
{
	off_t position = Position();
	ssize_t read = ReadAt(position, buffer, size);
	// An error or an end of data leaves the position alone, so a retry starts at the same byte.
	if (read > 0)
		Seek(position + read, SEEK_SET);
	return read;
}


ssize_t
BPositionIO::Write(const void* buffer, size_t size)
{
	off_t position = Position();
	ssize_t written = WriteAt(position, buffer, size);
	if (written > 0)
		Seek(position + written, SEEK_SET);
	return written;
}


BMallocIO::BMallocIO() = default;


BMallocIO::~BMallocIO() = default;


ssize_t
BMallocIO::ReadAt(off_t position, void* buffer, size_t size)
{
	if (position < 0 || (buffer == nullptr && size > 0))
		return B_BAD_VALUE;
	off_t length = static_cast<off_t>(bytes.size());
	if (position >= length)
		return 0;
	// With 10 bytes held, a read of 5 at position 8 copies 2.
	size_t count = std::min<size_t>(size, length - position);
	memcpy(buffer, bytes.data() + position, count);
	return static_cast<ssize_t>(count);
}


ssize_t
BMallocIO::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (position < 0 || (buffer == nullptr && size > 0))
		return B_BAD_VALUE;
	if (size == 0)
		return 0;
	// A write may end exactly at the limit: at kMaxMallocSize - 4, 4 bytes are accepted and 5
	// refused.
	if (position > kMaxMallocSize || static_cast<off_t>(size) > kMaxMallocSize - position)
		return B_NO_MEMORY;
	size_t end = static_cast<size_t>(position) + size;
	try {
		// Only a write past the end grows the buffer, and a gap is zeroed: with 3 bytes held,
		// writing 2 at position 5 gives 7 bytes, of which offsets 3 and 4 are zero.
		if (end > bytes.size())
			bytes.resize(end, 0);
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	memcpy(bytes.data() + position, buffer, size);
	return static_cast<ssize_t>(size);
}


off_t
BMallocIO::Seek(off_t offset, uint32 seekMode)
{
	off_t base;
	switch (seekMode) {
	case SEEK_SET:
		base = 0;
		break;
	case SEEK_CUR:
		base = position;
		break;
	case SEEK_END:
		base = static_cast<off_t>(bytes.size());
		break;
	default:
		return B_BAD_VALUE;
	}
	// The result stays between 0 and kMaxMallocSize but may lie past the end; reading there
	// returns 0, and writing there fills the gap.
	if (offset < -base || offset > kMaxMallocSize - base)
		return B_BAD_VALUE;
	position = base + offset;
	return position;
}


off_t
BMallocIO::Position() const
{
	return position;
}


status_t
BMallocIO::SetSize(off_t size)
{
	if (size < 0)
		return B_BAD_VALUE;
	if (size > kMaxMallocSize)
		return B_NO_MEMORY;
	try {
		// Growth is zero-filled. If memory runs out, the old content remains.
		bytes.resize(size, 0);
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	return B_OK;
}


status_t
BMallocIO::GetSize(off_t* size) const
{
	if (size == nullptr)
		return B_BAD_VALUE;
	*size = static_cast<off_t>(bytes.size());
	return B_OK;
}


const void*
BMallocIO::Buffer() const
{
	return bytes.data();
}


size_t
BMallocIO::BufferLength() const
{
	return bytes.size();
}

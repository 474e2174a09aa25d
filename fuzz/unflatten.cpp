// BMessage::Unflatten on any bytes, from a buffer and from a stream. What it
// takes must flatten again, and that flattened form must read back to the
// same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <DataIO.h>
#include <Message.h>

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const char* bytes = reinterpret_cast<const char*>(data);
	BMessage message;
	status_t fromBuffer = message.Unflatten(bytes, ssize_t(size));

	BMallocIO stream;
	stream.Write(bytes, size);
	stream.Seek(0, SEEK_SET);
	BMessage streamed;
	status_t fromStream = streamed.Unflatten(&stream);
	if ((fromBuffer == B_OK) != (fromStream == B_OK))
		std::abort();
	if (fromBuffer != B_OK)
		return 0;

	ssize_t length = message.FlattenedSize();
	if (length <= 0)
		std::abort();
	std::vector<char> flat(static_cast<size_t>(length));
	if (message.Flatten(flat.data(), length) != B_OK)
		std::abort();
	BMessage again;
	if (again.Unflatten(flat.data(), length) != B_OK || again.FlattenedSize() != length)
		std::abort();
	std::vector<char> second(static_cast<size_t>(length));
	if (again.Flatten(second.data(), length) != B_OK
	        || std::memcmp(flat.data(), second.data(), size_t(length)) != 0)
		std::abort();
	return 0;
}

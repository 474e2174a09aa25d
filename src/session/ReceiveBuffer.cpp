/*
 * Holds unread stream bytes in one vector: Consume advances begin, and Fill appends at end after
 * making room.
 */
#include <cstring>

#include <NetEndpoint.h>

#include "ReceiveBuffer.h"


ReceiveBuffer::ReceiveBuffer()
    : bytes(kReadSize)
    , begin(0)
    , end(0)
{
}


void
ReceiveBuffer::Consume(size_t count)
{
	begin += count < Size() ? count : Size();
	if (begin == end)
		begin = end = 0;
}


bool
ReceiveBuffer::Fill(BNetEndpoint* endpoint)
{
	// With begin 32668 and end 32768, the 100 unread bytes move to the front, then the vector
	// grows to 32868.
	if (bytes.size() - end < kReadSize && begin > 0) {
		memmove(bytes.data(), bytes.data() + begin, Size());
		end -= begin;
		begin = 0;
	}
	if (bytes.size() - end < kReadSize)
		bytes.resize(end + kReadSize);
	int32 got = endpoint->Receive(bytes.data() + end, bytes.size() - end);
	if (got <= 0)
		return false;
	end += static_cast<size_t>(got);
	return true;
}

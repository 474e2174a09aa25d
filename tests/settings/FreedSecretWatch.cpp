/*
 * Replaces the global operator new and delete so that the delete forms defined here end in the
 * plain operator delete, which runs Check before free. Start fills the secret buffer and raises
 * the watching flag last; Check reads the flag first, so it does not search with a half-filled
 * buffer.
 */
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include <malloc.h>

#include "FreedSecretWatch.h"

namespace {

std::atomic<bool> watching { false };
char secret[256];
size_t secretLength = 0;
std::atomic<int> found { 0 };


void
Check(void* block)
{
	if (block == nullptr || !watching.load(std::memory_order_acquire))
		return;
	// The usable size can exceed the size asked for, so the slack is searched too. A block counts
	// once, however many copies it holds.
	if (memmem(block, malloc_usable_size(block), secret, secretLength) != nullptr)
		found++;
}


void*
Allocate(size_t size)
{
	// malloc(0) may return null, which operator new would take for a failure.
	return malloc(size != 0 ? size : 1);
}

} // namespace


void
FreedSecretWatch::Start(const char* text)
{
	secretLength = std::min(strlen(text), sizeof secret);
	memcpy(secret, text, secretLength);
	found = 0;
	watching = true;
}


int
FreedSecretWatch::Stop()
{
	watching = false;
	return found;
}


void*
operator new(size_t size)
{
	void* block = Allocate(size);
	if (block == nullptr)
		throw std::bad_alloc();
	return block;
}


void*
operator new[](size_t size)
{
	return operator new(size);
}


void*
operator new(size_t size, const std::nothrow_t&) noexcept
{
	return Allocate(size);
}


void*
operator new[](size_t size, const std::nothrow_t&) noexcept
{
	return Allocate(size);
}


void
operator delete(void* block) noexcept
{
	Check(block);
	free(block);
}


void
operator delete[](void* block) noexcept
{
	operator delete(block);
}


void
operator delete(void* block, size_t) noexcept
{
	operator delete(block);
}


void
operator delete[](void* block, size_t) noexcept
{
	operator delete(block);
}


void
operator delete(void* block, const std::nothrow_t&) noexcept
{
	operator delete(block);
}


void
operator delete[](void* block, const std::nothrow_t&) noexcept
{
	operator delete(block);
}

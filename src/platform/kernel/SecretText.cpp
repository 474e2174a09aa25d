#include <cstring>
#include <vector>

#include <OS.h>
#include <String.h>

#include "Random.h"
#include "SecretText.h"

struct SecretText::Data {
	std::vector<char> masked;
	std::vector<char> pad;

	~Data() { Wipe(); }

	void Wipe()
	{
		BPrivate::WipeMemory(masked.data(), masked.size());
		BPrivate::WipeMemory(pad.data(), pad.size());
		masked.clear();
		pad.clear();
	}
};


SecretText::SecretText()
    : data(new Data)
{
}


SecretText::SecretText(const SecretText& other)
    : data(new Data(*other.data))
{
}


SecretText&
SecretText::operator=(const SecretText& other)
{
	if (this != &other) {
		// A fresh copy, not an assignment into the old blocks: vectors of the
		// same size would keep their blocks, but a different size moves them.
		std::unique_ptr<Data> copy(new Data(*other.data));
		data.swap(copy);
	}
	return *this;
}


SecretText::~SecretText() = default;


void
SecretText::SetTo(const char* text)
{
	Clear();
	size_t length = text != nullptr ? strlen(text) : 0;
	if (length == 0)
		return;
	data->pad.resize(length);
	// Without a random pad a fixed one would do no good: keep nothing then
	// rather than the text in the clear.
	if (get_random_bytes(data->pad.data(), length) != B_OK) {
		data->Wipe();
		return;
	}
	data->masked.resize(length);
	for (size_t i = 0; i < length; i++)
		data->masked[i] = static_cast<char>(text[i] ^ data->pad[i]);
}


void
SecretText::Clear()
{
	data->Wipe();
}


bool
SecretText::IsEmpty() const
{
	return data->masked.empty();
}


int32
SecretText::Length() const
{
	return static_cast<int32>(data->masked.size());
}


void
SecretText::Reveal(BString* text) const
{
	if (text == nullptr)
		return;
	text->Wipe();
	int32 length = Length();
	if (length == 0)
		return;
	char* bytes = text->LockBuffer(length);
	for (int32 i = 0; i < length; i++)
		bytes[i] = static_cast<char>(data->masked[i] ^ data->pad[i]);
	text->UnlockBuffer(length);
}

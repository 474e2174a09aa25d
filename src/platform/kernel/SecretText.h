#ifndef CHIRPA_KERNEL_SECRETTEXT_H
#define CHIRPA_KERNEL_SECRETTEXT_H

#include <memory>

#include <SupportDefs.h>

class BString;

// A secret kept for later (a password for signing in again), never in the
// clear: its bytes are held masked with a random pad of their own, in a
// separate block, so a memory image shows neither the secret nor anything
// a search for it would find. Both blocks are wiped when the secret changes,
// is cleared or goes. A layer extension.
class SecretText {
public:
	SecretText();
	SecretText(const SecretText& other);
	SecretText& operator=(const SecretText& other);
	~SecretText();

	// Takes the text up to its NUL; NULL or "" leaves nothing.
	void SetTo(const char* text);
	void Clear();
	bool IsEmpty() const;
	int32 Length() const;

	// Puts the secret into text, in one block that holds nothing else; the
	// caller wipes it (BString::Wipe) once it is used.
	void Reveal(BString* text) const;

private:
	struct Data;
	std::unique_ptr<Data> data;
};

#endif // CHIRPA_KERNEL_SECRETTEXT_H

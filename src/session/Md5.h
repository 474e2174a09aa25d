#ifndef CHIRPA_SESSION_MD5_H
#define CHIRPA_SESSION_MD5_H

#include <SupportDefs.h>

// The MD5 digest of RFC 1321.
class MD5 {
public:
	MD5();

	void init();
	void update(unsigned char* input, unsigned int input_length);
	// Pads, appends the bit count and produces the digest; call once.
	void finalize();
	// A new 33-byte text: the digest in 32 lower-case hex digits and a zero
	// byte. The caller owns it (delete[]).
	char* getHash();

private:
	void transform(const unsigned char block[64]);
	static void encode(unsigned char* output, const uint32* input, unsigned int length);
	static void decode(uint32* output, const unsigned char* input, unsigned int length);
	static void memcpy(unsigned char* output, const unsigned char* input, unsigned int length);
	static void memset(unsigned char* output, unsigned char value, unsigned int length);

	static uint32 rotate_left(uint32 x, uint32 n);
	static uint32 F(uint32 x, uint32 y, uint32 z);
	static uint32 G(uint32 x, uint32 y, uint32 z);
	static uint32 H(uint32 x, uint32 y, uint32 z);
	static uint32 I(uint32 x, uint32 y, uint32 z);
	static void FF(uint32& a, uint32 b, uint32 c, uint32 d, uint32 x, uint32 s, uint32 ac);
	static void GG(uint32& a, uint32 b, uint32 c, uint32 d, uint32 x, uint32 s, uint32 ac);
	static void HH(uint32& a, uint32 b, uint32 c, uint32 d, uint32 x, uint32 s, uint32 ac);
	static void II(uint32& a, uint32 b, uint32 c, uint32 d, uint32 x, uint32 s, uint32 ac);

	uint32 state[4];
	uint32 count[2]; // bits so far, low word first
	unsigned char buffer[64];
	unsigned char digest[16];
	unsigned char finalized;
};

#endif // CHIRPA_SESSION_MD5_H

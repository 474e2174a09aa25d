/*
 * Computes an MD5 digest over input that may arrive in pieces. update() gathers bytes in buffer
 * and passes each full 64-byte block to transform(), which mixes it into the four words of state.
 * finalize() pads the last block and writes state out as digest, which getHash() turns into text.
 * The constructor leaves the object ready for the first update(); another message needs init()
 * first.
 */
#include <cstdio>

#include "Md5.h"

namespace {

// The sine-derived constants of the 64 steps, round by round.
const uint32 kSteps[64] = {
	0xd76aa478,
	0xe8c7b756,
	0x242070db,
	0xc1bdceee,
	0xf57c0faf,
	0x4787c62a,
	0xa8304613,
	0xfd469501,
	0x698098d8,
	0x8b44f7af,
	0xffff5bb1,
	0x895cd7be,
	0x6b901122,
	0xfd987193,
	0xa679438e,
	0x49b40821,
	0xf61e2562,
	0xc040b340,
	0x265e5a51,
	0xe9b6c7aa,
	0xd62f105d,
	0x02441453,
	0xd8a1e681,
	0xe7d3fbc8,
	0x21e1cde6,
	0xc33707d6,
	0xf4d50d87,
	0x455a14ed,
	0xa9e3e905,
	0xfcefa3f8,
	0x676f02d9,
	0x8d2a4c8a,
	0xfffa3942,
	0x8771f681,
	0x6d9d6122,
	0xfde5380c,
	0xa4beea44,
	0x4bdecfa9,
	0xf6bb4b60,
	0xbebfbc70,
	0x289b7ec6,
	0xeaa127fa,
	0xd4ef3085,
	0x04881d05,
	0xd9d4d039,
	0xe6db99e5,
	0x1fa27cf8,
	0xc4ac5665,
	0xf4292244,
	0x432aff97,
	0xab9423a7,
	0xfc93a039,
	0x655b59c3,
	0x8f0ccc92,
	0xffeff47d,
	0x85845dd1,
	0x6fa87e4f,
	0xfe2ce6e0,
	0xa3014314,
	0x4e0811a1,
	0xf7537e82,
	0xbd3af235,
	0x2ad7d2bb,
	0xeb86d391,
};

// One row for each round, indexed by step % 4: step 17 is in round 1, column 1, and rotates by 9.
const uint32 kRotations[4][4] = {
	{ 7, 12, 17, 22 },
	{ 5, 9, 14, 20 },
	{ 4, 11, 16, 23 },
	{ 6, 10, 15, 21 },
};

unsigned char kPadding[64] = { 0x80 };

} // namespace


MD5::MD5()
{
	init();
}


void
MD5::init()
{
	finalized = 0;
	count[0] = 0;
	count[1] = 0;
	state[0] = 0x67452301;
	state[1] = 0xefcdab89;
	state[2] = 0x98badcfe;
	state[3] = 0x10325476;
}


void
MD5::update(unsigned char* input, unsigned int input_length)
{
	// count is in bits; its byte value modulo 64 is the fill of buffer. After 70 bytes, 560 >> 3 =
	// 70 and 70 & 0x3f = 6.
	unsigned int index = (count[0] >> 3) & 0x3f;
	uint32 bits = static_cast<uint32>(input_length) << 3;
	// A sum below its addend has wrapped, so a carry goes to the high word.
	if ((count[0] += bits) < bits)
		count[1]++;
	// The three bits that the shift by 3 pushed out belong in the high word.
	count[1] += static_cast<uint32>(input_length) >> 29;

	unsigned int space = 64 - index;
	unsigned int i = 0;
	if (input_length >= space) {
		memcpy(&buffer[index], input, space);
		transform(buffer);
		for (i = space; i + 63 < input_length; i += 64)
			transform(&input[i]);
		index = 0;
	}
	memcpy(&buffer[index], &input[i], input_length - i);
}


void
MD5::finalize()
{
	unsigned char bits[8];
	// Saved before the padding, because update() adds the padding to count.
	encode(bits, count, 8);
	unsigned int index = (count[0] >> 3) & 0x3f;
	// Fills up to 56 bytes modulo 64, so the 8 length bytes end a block exactly: 3 buffered bytes
	// take 53, while 60 take 120 - 60 = 60 and run into a second block.
	unsigned int padLength = index < 56 ? 56 - index : 120 - index;
	update(kPadding, padLength);
	update(bits, 8);
	encode(digest, state, 16);
	memset(buffer, 0, sizeof(buffer));
	finalized = 1;
}


char*
MD5::getHash()
{
	char* text = new char[33];
	for (int i = 0; i < 16; i++)
		std::snprintf(text + i * 2, 3, "%02x", digest[i]);
	text[32] = '\0';
	return text;
}


void
MD5::transform(const unsigned char block[64])
{
	uint32 x[16];
	decode(x, block, 64);
	uint32 a = state[0];
	uint32 b = state[1];
	uint32 c = state[2];
	uint32 d = state[3];

	// Each step rotates the roles of a, b, c and d; the rounds differ in their
	// function and in the order they take the block's words.
	for (int step = 0; step < 64; step++) {
		int round = step / 16;
		int word;
		switch (round) {
		case 0:
			word = step;
			break;
		case 1:
			// Step 16 takes word 81 % 16 = 1, step 17 word 6.
			word = (5 * step + 1) % 16;
			break;
		case 2:
			word = (3 * step + 5) % 16;
			break;
		default:
			word = (7 * step) % 16;
			break;
		}
		uint32 s = kRotations[round][step % 4];
		uint32 ac = kSteps[step];
		// Rotates the roles without moving values: step 0 writes a, step 1 d, step 2 c, step 3 b.
		// In step 1, r1, r2 and r3 are a, b and c.
		uint32* target[4] = { &a, &d, &c, &b };
		uint32& r = *target[step % 4];
		uint32 r1 = *target[(step + 3) % 4];
		uint32 r2 = *target[(step + 2) % 4];
		uint32 r3 = *target[(step + 1) % 4];
		switch (round) {
		case 0:
			FF(r, r1, r2, r3, x[word], s, ac);
			break;
		case 1:
			GG(r, r1, r2, r3, x[word], s, ac);
			break;
		case 2:
			HH(r, r1, r2, r3, x[word], s, ac);
			break;
		default:
			II(r, r1, r2, r3, x[word], s, ac);
			break;
		}
	}

	state[0] += a;
	state[1] += b;
	state[2] += c;
	state[3] += d;
	memset(reinterpret_cast<unsigned char*>(x), 0, sizeof(x));
}


void
MD5::encode(unsigned char* output, const uint32* input, unsigned int length)
{
	for (unsigned int i = 0, j = 0; j < length; i++, j += 4) {
		// Low byte first whatever the machine's byte order: 0x67452301 becomes 01 23 45 67.
		output[j] = static_cast<unsigned char>(input[i] & 0xff);
		output[j + 1] = static_cast<unsigned char>((input[i] >> 8) & 0xff);
		output[j + 2] = static_cast<unsigned char>((input[i] >> 16) & 0xff);
		output[j + 3] = static_cast<unsigned char>((input[i] >> 24) & 0xff);
	}
}


void
MD5::decode(uint32* output, const unsigned char* input, unsigned int length)
{
	for (unsigned int i = 0, j = 0; j < length; i++, j += 4) {
		output[i] = static_cast<uint32>(input[j]) | (static_cast<uint32>(input[j + 1]) << 8)
		        | (static_cast<uint32>(input[j + 2]) << 16)
		        | (static_cast<uint32>(input[j + 3]) << 24);
	}
}


// Inside the class this name hides the library's memcpy, so the calls in update() land here.
void
MD5::memcpy(unsigned char* output, const unsigned char* input, unsigned int length)
{
	for (unsigned int i = 0; i < length; i++)
		output[i] = input[i];
}


void
MD5::memset(unsigned char* output, unsigned char value, unsigned int length)
{
	for (unsigned int i = 0; i < length; i++)
		output[i] = value;
}


uint32
MD5::rotate_left(uint32 x, uint32 n)
{
	// n must stay within 1 to 31, as a shift by 32 is undefined; kRotations holds 4 to 23.
	return (x << n) | (x >> (32 - n));
}


uint32
MD5::F(uint32 x, uint32 y, uint32 z)
{
	// Each bit of x picks the bit of y (1) or z (0).
	return (x & y) | (~x & z);
}


uint32
MD5::G(uint32 x, uint32 y, uint32 z)
{
	return (x & z) | (y & ~z);
}


uint32
MD5::H(uint32 x, uint32 y, uint32 z)
{
	return x ^ y ^ z;
}


uint32
MD5::I(uint32 x, uint32 y, uint32 z)
{
	return y ^ (x | ~z);
}


void
MD5::FF(uint32& a, uint32 b, uint32 c, uint32 d, uint32 x, uint32 s, uint32 ac)
{
	// The sums wrap modulo 2^32, as MD5 requires.
	a = rotate_left(a + F(b, c, d) + x + ac, s) + b;
}


void
MD5::GG(uint32& a, uint32 b, uint32 c, uint32 d, uint32 x, uint32 s, uint32 ac)
{
	a = rotate_left(a + G(b, c, d) + x + ac, s) + b;
}


void
MD5::HH(uint32& a, uint32 b, uint32 c, uint32 d, uint32 x, uint32 s, uint32 ac)
{
	a = rotate_left(a + H(b, c, d) + x + ac, s) + b;
}


void
MD5::II(uint32& a, uint32 b, uint32 c, uint32 d, uint32 x, uint32 s, uint32 ac)
{
	a = rotate_left(a + I(b, c, d) + x + ac, s) + b;
}

/*
 * Finds a PNG in the table of embedded resources, has FLTK decode it from memory, and copies the
 * pixels into a new 32-bit bitmap. Each failure along the way returns null, and the bitmap is held
 * by a unique_ptr until it is complete.
 */
#include <cstring>
#include <memory>

#include <FL/Fl_PNG_Image.H>

#include <Bitmap.h>
#include <EmbeddedResources.h>
#include <TranslationUtils.h>

namespace {

const uint32 kPngType = 'PNG ';

} // namespace


BBitmap*
BTranslationUtils::GetBitmap(uint32 type, int32 id)
{
	if (type != kPngType)
		return nullptr;
	const EmbeddedResource* found = nullptr;
	for (const EmbeddedResource* entry = kEmbeddedResources; entry->type != 0; entry++) {
		if (entry->type == type && entry->id == id) {
			found = entry;
			break;
		}
	}
	if (found == nullptr || found->data == nullptr || found->size == 0)
		return nullptr;
	Fl_PNG_Image image(nullptr, found->data, static_cast<int>(found->size));
	int width = image.w();
	int height = image.h();
	int depth = image.d();
	// These checks come before the pixel loop, which relies on one to four bytes per pixel and a
	// non-null first data block.
	if (image.fail() != 0 || width <= 0 || height <= 0 || depth < 1 || depth > 4
	        || image.count() < 1 || image.data()[0] == nullptr) {
		return nullptr;
	}
	// BRect edges are inclusive: 16 pixels span 0 to 15.
	auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, width - 1, height - 1), B_RGBA32);
	if (bitmap->InitCheck() != B_OK)
		return nullptr;
	const unsigned char* source = reinterpret_cast<const unsigned char*>(image.data()[0]);
	// A line size of 0 means packed rows: 10 RGB pixels take 30 bytes.
	int sourceRow = image.ld() != 0 ? image.ld() : width * depth;
	unsigned char* target = static_cast<unsigned char*>(bitmap->Bits());
	int targetRow = bitmap->BytesPerRow();
	for (int y = 0; y < height; y++) {
		const unsigned char* in = source + y * sourceRow;
		unsigned char* out = target + y * targetRow;
		for (int x = 0; x < width; x++, in += depth, out += 4) {
			// FLTK gives grey, grey and alpha, RGB or RGBA; the bitmap wants BGRA.
			unsigned char red = in[0];
			unsigned char green = depth >= 3 ? in[1] : in[0];
			unsigned char blue = depth >= 3 ? in[2] : in[0];
			unsigned char alpha = depth == 2 ? in[1] : depth == 4 ? in[3] : 255;
			out[0] = blue;
			out[1] = green;
			out[2] = red;
			out[3] = alpha;
		}
	}
	return bitmap.release();
}

/*
 * Keeps a picture as blue, green, red, alpha bytes and converts it to and from FLTK's red-first
 * images. Writers get the pixels through Bits, which marks the cached FLTK image stale;
 * BitmapImage rebuilds that image when it is next asked for, under the GUI lock. A bitmap that
 * could not be set up has no pixels, and the other methods tell its state from that.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <FL/Fl_RGB_Image.H>

#include <Bitmap.h>

#include "GuiLock.h"
#include "ViewGroup.h"

struct BBitmap::Private {
	BRect bounds;
	color_space space = B_RGBA32;
	int32 width = 0;
	int32 height = 0;
	std::vector<uint8> bits; // blue, green, red, alpha per pixel
	// What FLTK draws, rebuilt after the pixels may have changed; made and
	// used under the GUI lock.
	std::vector<uint8> rgba;
	// Points into rgba without copying it, so it must go before that buffer is resized or freed.
	std::unique_ptr<Fl_RGB_Image> image;
	bool stale = true;

	static Fl_RGB_Image* Image(const BBitmap* bitmap);
};


BBitmap::BBitmap(BRect bounds, color_space space, bool acceptsViews, bool needsContiguous)
    : internal(std::make_unique<Private>())
{
	internal->bounds = bounds;
	// Any space but B_RGB32 becomes B_RGBA32; the two differ in whether Image honours the alpha
	// byte.
	internal->space = space == B_RGB32 ? B_RGB32 : B_RGBA32;
	if (!bounds.IsValid())
		return;
	// Bounds include both edges. Pictures are small; refuse absurd sizes
	// rather than allocate without end.
	int64 width = int64(std::floor(bounds.Width())) + 1;
	// Bounds from 0 to 31 have a height of 31 but cover 32 rows.
	int64 height = int64(std::floor(bounds.Height())) + 1;
	if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
		return;
	internal->width = int32(width);
	internal->height = int32(height);
	internal->bits.assign(size_t(width * height * 4), 0);
}


BBitmap::BBitmap(const BBitmap* source)
    : internal(std::make_unique<Private>())
{
	if (source == nullptr)
		return;
	// The pixels are copied but not the FLTK image; the copy starts out stale and builds its own.
	internal->bounds = source->internal->bounds;
	internal->space = source->internal->space;
	internal->width = source->internal->width;
	internal->height = source->internal->height;
	internal->bits = source->internal->bits;
}


BBitmap::~BBitmap()
{
	// The lock is taken just when there is an image to delete, so a bitmap that was never drawn
	// can go without it.
	if (internal->image != nullptr) {
		BPrivate::GuiLock lock;
		internal->image.reset();
	}
}


status_t
BBitmap::InitCheck() const
{
	return internal->bits.empty() ? B_NO_MEMORY : B_OK;
}


bool
BBitmap::IsValid() const
{
	return InitCheck() == B_OK;
}


BRect
BBitmap::Bounds() const
{
	// Starts at 0, 0 whatever origin the constructor was given; without pixels the right and
	// bottom edges are -1.
	return BRect(0, 0, internal->width - 1, internal->height - 1);
}


color_space
BBitmap::ColorSpace() const
{
	return internal->space;
}


void*
BBitmap::Bits()
{
	// Noted when the pointer is handed out, not when pixels change. Code that keeps the pointer
	// across a draw must call Bits again for later writes to show.
	internal->stale = true;
	return internal->bits.empty() ? nullptr : internal->bits.data();
}


const void*
BBitmap::Bits() const
{
	return internal->bits.empty() ? nullptr : internal->bits.data();
}


int32
BBitmap::BitsLength() const
{
	// The largest bitmap, 16384 by 16384, has 2^30 bytes, which still fits an int32.
	return int32(internal->bits.size());
}


int32
BBitmap::BytesPerRow() const
{
	return internal->width * 4;
}


Fl_RGB_Image*
BPrivate::BitmapImage(const BBitmap* bitmap)
{
	AssertGuiLocked("BitmapImage");
	if (bitmap == nullptr || !bitmap->IsValid())
		return nullptr;
	return BBitmap::Private::Image(bitmap);
}


Fl_RGB_Image*
BBitmap::Private::Image(const BBitmap* bitmap)
{
	Private& data = *bitmap->internal;
	if (data.image == nullptr || data.stale) {
		// The old image goes first, since the resize may move the buffer it points into.
		data.image.reset();
		size_t pixels = size_t(data.width) * data.height;
		data.rgba.resize(pixels * 4);
		bool opaque = data.space == B_RGB32;
		for (size_t i = 0; i < pixels; i++) {
			const uint8* in = &data.bits[i * 4];
			uint8* out = &data.rgba[i * 4];
			out[0] = in[2];
			out[1] = in[1];
			out[2] = in[0];
			// B_RGB32 has no meaningful alpha, so its fourth byte is ignored and the pixel drawn
			// opaque.
			out[3] = opaque ? 255 : in[3];
		}
		data.image = std::make_unique<Fl_RGB_Image>(data.rgba.data(), data.width, data.height, 4);
		data.stale = false;
	}
	return data.image.get();
}


BBitmap*
BPrivate::BitmapFromImage(const Fl_RGB_Image& image)
{
	int width = image.w();
	int height = image.h();
	int depth = image.d();
	if (width <= 0 || height <= 0 || depth < 1 || depth > 4 || image.count() < 1
	        || image.data()[0] == nullptr) {
		return nullptr;
	}
	// The caller owns the result. The right and bottom edges are inclusive, hence the - 1; sides
	// over 16384 pixels leave the bitmap invalid.
	BBitmap* bitmap = new BBitmap(BRect(0, 0, width - 1, height - 1), B_RGBA32);
	if (!bitmap->IsValid()) {
		delete bitmap;
		return nullptr;
	}
	const uint8* in = reinterpret_cast<const uint8*>(image.data()[0]);
	// FLTK uses a line size of 0 for packed rows: 10 pixels of depth 3 then take 30 bytes.
	int lineBytes = image.ld() != 0 ? image.ld() : width * depth;
	uint8* out = static_cast<uint8*>(bitmap->Bits());
	for (int y = 0; y < height; y++) {
		const uint8* row = in + size_t(y) * lineBytes;
		for (int x = 0; x < width; x++, out += 4) {
			const uint8* pixel = row + size_t(x) * depth;
			uint8 red, green, blue, alpha = 255;
			// Depths 1 and 2 are gray, 3 and 4 are colour; the even ones end in an alpha byte.
			if (depth <= 2) {
				red = green = blue = pixel[0];
				if (depth == 2)
					alpha = pixel[1];
			} else {
				red = pixel[0];
				green = pixel[1];
				blue = pixel[2];
				if (depth == 4)
					alpha = pixel[3];
			}
			out[0] = blue;
			out[1] = green;
			out[2] = red;
			out[3] = alpha;
		}
	}
	return bitmap;
}

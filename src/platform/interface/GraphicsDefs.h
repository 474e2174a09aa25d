#ifndef CHIRPA_INTERFACE_GRAPHICSDEFS_H
#define CHIRPA_INTERFACE_GRAPHICSDEFS_H

#include <SupportDefs.h>

// A colour, each channel 0 to 255; alpha 255 is opaque.
struct rgb_color {
	uint8 red;
	uint8 green;
	uint8 blue;
	uint8 alpha;

	rgb_color& set_to(uint8 r, uint8 g, uint8 b, uint8 a = 255)
	{
		red = r;
		green = g;
		blue = b;
		alpha = a;
		return *this;
	}


	bool operator==(const rgb_color& other) const
	{
		return red == other.red && green == other.green && blue == other.blue
		        && alpha == other.alpha;
	}


	bool operator!=(const rgb_color& other) const { return !(*this == other); }
};


inline rgb_color
make_color(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255)
{
	rgb_color color = { red, green, blue, alpha };
	return color;
}

// A view colour of B_TRANSPARENT_COLOR leaves the background unpainted.
const rgb_color B_TRANSPARENT_COLOR = { 0x77, 0x74, 0x77, 0x00 };
const rgb_color B_TRANSPARENT_32_BIT = B_TRANSPARENT_COLOR;

// Pixel layouts of a BBitmap. B_RGBA32 and B_RGB32 hold four bytes per pixel
// in the order blue, green, red, alpha (B_RGB32 ignores alpha).
enum color_space {
	B_NO_COLOR_SPACE = 0,
	B_RGB32 = 0x0008,
	B_RGBA32 = 0x2008,
	B_RGB24 = 0x0003,
	B_CMAP8 = 0x0004,
	B_GRAY8 = 0x0002,
};

// How drawing combines with what is already there. B_OP_OVER and
// B_OP_ALPHA blend by the source's alpha; B_OP_COPY as well for bitmaps
// with an alpha channel (the pictures' transparent corners stay clear).
enum drawing_mode {
	B_OP_COPY,
	B_OP_OVER,
	B_OP_ERASE,
	B_OP_INVERT,
	B_OP_ADD,
	B_OP_SUBTRACT,
	B_OP_BLEND,
	B_OP_MIN,
	B_OP_MAX,
	B_OP_SELECT,
	B_OP_ALPHA,
};

// Patterns name the colour a shape is filled with; only the solid ones are
// drawn (B_MIXED_COLORS draws as the high colour).
struct pattern {
	uint8 data[8];
};

extern const pattern B_SOLID_HIGH;
extern const pattern B_SOLID_LOW;
extern const pattern B_MIXED_COLORS;

#endif // CHIRPA_INTERFACE_GRAPHICSDEFS_H

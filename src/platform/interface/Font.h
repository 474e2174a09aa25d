#ifndef CHIRPA_INTERFACE_FONT_H
#define CHIRPA_INTERFACE_FONT_H

#include <SupportDefs.h>

struct font_height {
	float ascent;
	float descent;
	float leading;
};

// Faces of SetFace.
enum {
	B_ITALIC_FACE = 0x0001,
	B_UNDERSCORE_FACE = 0x0002,
	B_NEGATIVE_FACE = 0x0004,
	B_OUTLINED_FACE = 0x0008,
	B_STRIKEOUT_FACE = 0x0010,
	B_BOLD_FACE = 0x0020,
	B_REGULAR_FACE = 0x0040,
};

// Which attributes BView::SetFont takes from the font.
enum {
	B_FONT_FAMILY_AND_STYLE = 0x0001,
	B_FONT_SIZE = 0x0002,
	B_FONT_SHEAR = 0x0004,
	B_FONT_ROTATION = 0x0008,
	B_FONT_SPACING = 0x0010,
	B_FONT_ENCODING = 0x0020,
	B_FONT_FACE = 0x0040,
	B_FONT_FLAGS = 0x0080,
	B_FONT_ALL = 0x00ff,
};

// A face and a size. Three families: the sans face (plain and bold fonts)
// and a fixed-width one; sizes are in pixels, as the screen shows them.
// Measuring needs the display, which the application opens.
class BFont {
public:
	enum family {
		kSans,
		kFixed,
	};

	BFont();
	BFont(const BFont& font);
	BFont(const BFont* font);
	BFont& operator=(const BFont& font);
	bool operator==(const BFont& font) const;
	bool operator!=(const BFont& font) const;

	void SetSize(float size);
	float Size() const;
	void SetFace(uint16 face);
	uint16 Face() const;
	void SetFamily(family which);
	family Family() const;

	// Width in pixels of the bytes of string (UTF-8) drawn in this font.
	float StringWidth(const char* string) const;
	float StringWidth(const char* string, int32 length) const;
	void GetHeight(font_height* height) const;

	void PrintToStream() const;

private:
	family fontFamily;
	float size;
	uint16 face;
};

// The sans face at 12, the same in bold, and the fixed face at 12.
extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
extern const BFont* be_fixed_font;

#endif // CHIRPA_INTERFACE_FONT_H

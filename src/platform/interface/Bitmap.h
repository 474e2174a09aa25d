#ifndef CHIRPA_INTERFACE_BITMAP_H
#define CHIRPA_INTERFACE_BITMAP_H

#include <memory>

#include <GraphicsDefs.h>
#include <Rect.h>

// Pixels in memory. Only B_RGBA32 and B_RGB32 are kept (four bytes per
// pixel, blue, green, red, alpha); other spaces are stored as B_RGBA32.
// BView::DrawBitmap draws it blended by its alpha.
class BBitmap {
public:
	BBitmap(BRect bounds, color_space space, bool acceptsViews = false,
	        bool needsContiguous = false);
	BBitmap(const BBitmap* source);
	virtual ~BBitmap();

	status_t InitCheck() const;
	bool IsValid() const;
	BRect Bounds() const;
	color_space ColorSpace() const;
	// Writable pixels; a change shows at the next draw.
	void* Bits();
	const void* Bits() const;
	int32 BitsLength() const;
	int32 BytesPerRow() const;

	struct Private;

private:
	friend struct Private;
	BBitmap(const BBitmap&) = delete;
	BBitmap& operator=(const BBitmap&) = delete;

	std::unique_ptr<Private> internal;
};

#endif // CHIRPA_INTERFACE_BITMAP_H

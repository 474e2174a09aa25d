#ifndef CHIRPA_INTERFACE_RECT_H
#define CHIRPA_INTERFACE_RECT_H

#include <SupportDefs.h>

#include <Point.h>

// A rectangle that includes both of its edges: BRect(0, 0, 9, 9) covers ten
// by ten pixels, and Width() is right - left (9 here).
class BRect {
public:
	float left;
	float top;
	float right;
	float bottom;

	// An invalid rectangle (right < left), as BeOS makes it.
	BRect();
	BRect(float left, float top, float right, float bottom);
	BRect(BPoint leftTop, BPoint rightBottom);

	void Set(float left, float top, float right, float bottom);

	BPoint LeftTop() const;
	BPoint RightBottom() const;
	BPoint LeftBottom() const;
	BPoint RightTop() const;
	void SetLeftTop(BPoint point);
	void SetRightBottom(BPoint point);

	float Width() const;
	float Height() const;
	int32 IntegerWidth() const;
	int32 IntegerHeight() const;
	bool IsValid() const;

	// Moves the edges in by dx and dy (out when negative).
	BRect& InsetBy(float dx, float dy);
	BRect& InsetBy(BPoint delta);
	BRect& OffsetBy(float dx, float dy);
	BRect& OffsetBy(BPoint delta);
	BRect& OffsetTo(float x, float y);
	BRect& OffsetTo(BPoint point);
	BRect InsetByCopy(float dx, float dy) const;
	BRect OffsetByCopy(float dx, float dy) const;
	BRect OffsetToCopy(float x, float y) const;
	BRect OffsetToCopy(BPoint point) const;

	bool Contains(BPoint point) const;
	bool Contains(BRect rect) const;
	bool Intersects(BRect rect) const;
	// Intersection and union.
	BRect operator&(BRect other) const;
	BRect operator|(BRect other) const;
	bool operator==(BRect other) const;
	bool operator!=(BRect other) const;

	void PrintToStream() const;
};

#endif // CHIRPA_INTERFACE_RECT_H

/*
 * Does the arithmetic of rectangles whose edges belong to them, in float pixels. An invalid
 * rectangle, with right < left or bottom < top, stands for "no area": the default constructor
 * makes one, an intersection without overlap yields one, and the union skips it. The moving and
 * insetting calls change the rectangle and return it, and the Copy forms run them on a local copy.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <Rect.h>


BRect::BRect()
    : left(0)
    , top(0)
    , right(-1)
    , bottom(-1)
{
}


BRect::BRect(float left, float top, float right, float bottom)
    : left(left)
    , top(top)
    , right(right)
    , bottom(bottom)
{
}


BRect::BRect(BPoint leftTop, BPoint rightBottom)
    : BRect(leftTop.x, leftTop.y, rightBottom.x, rightBottom.y)
{
}


void
BRect::Set(float newLeft, float newTop, float newRight, float newBottom)
{
	left = newLeft;
	top = newTop;
	right = newRight;
	bottom = newBottom;
}


BPoint
BRect::LeftTop() const
{
	return BPoint(left, top);
}


BPoint
BRect::RightBottom() const
{
	return BPoint(right, bottom);
}


BPoint
BRect::LeftBottom() const
{
	return BPoint(left, bottom);
}


BPoint
BRect::RightTop() const
{
	return BPoint(right, top);
}


void
BRect::SetLeftTop(BPoint point)
{
	left = point.x;
	top = point.y;
}


void
BRect::SetRightBottom(BPoint point)
{
	right = point.x;
	bottom = point.y;
}


float
BRect::Width() const
{
	return right - left;
}


float
BRect::Height() const
{
	return bottom - top;
}


int32
BRect::IntegerWidth() const
{
	// Rounds a fractional distance up, 9.2 to 10; it is still a distance between edges, so ten
	// pixels from 0 to 9 give 9.
	return int32(std::ceil(right - left));
}


int32
BRect::IntegerHeight() const
{
	return int32(std::ceil(bottom - top));
}


bool
BRect::IsValid() const
{
	// Equal edges are valid and cover one pixel.
	return left <= right && top <= bottom;
}


BRect&
BRect::InsetBy(float dx, float dy)
{
	// Too large an inset crosses the edges: 0 to 9 inset by 5 becomes 5 to 4, which is invalid.
	left += dx;
	right -= dx;
	top += dy;
	bottom -= dy;
	return *this;
}


BRect&
BRect::InsetBy(BPoint delta)
{
	return InsetBy(delta.x, delta.y);
}


BRect&
BRect::OffsetBy(float dx, float dy)
{
	left += dx;
	right += dx;
	top += dy;
	bottom += dy;
	return *this;
}


BRect&
BRect::OffsetBy(BPoint delta)
{
	return OffsetBy(delta.x, delta.y);
}


BRect&
BRect::OffsetTo(float x, float y)
{
	return OffsetBy(x - left, y - top);
}


BRect&
BRect::OffsetTo(BPoint point)
{
	return OffsetTo(point.x, point.y);
}


BRect
BRect::InsetByCopy(float dx, float dy) const
{
	BRect copy(*this);
	return copy.InsetBy(dx, dy);
}


BRect
BRect::OffsetByCopy(float dx, float dy) const
{
	BRect copy(*this);
	return copy.OffsetBy(dx, dy);
}


BRect
BRect::OffsetToCopy(float x, float y) const
{
	BRect copy(*this);
	return copy.OffsetTo(x, y);
}


BRect
BRect::OffsetToCopy(BPoint point) const
{
	return OffsetToCopy(point.x, point.y);
}


bool
BRect::Contains(BPoint point) const
{
	return point.x >= left && point.x <= right && point.y >= top && point.y <= bottom;
}


bool
BRect::Contains(BRect rect) const
{
	// Two opposite corners are enough because the sides are parallel to the axes.
	return rect.IsValid() && Contains(rect.LeftTop()) && Contains(rect.RightBottom());
}


bool
BRect::Intersects(BRect rect) const
{
	// Sharing an edge is enough: 0 to 9 meets 9 to 20, but not 10 to 20.
	return IsValid() && rect.IsValid() && (*this & rect).IsValid();
}


BRect
BRect::operator&(BRect other) const
{
	// Without overlap the edges come out crossed: 0 to 9 with 20 to 29 gives left 20 and right 9.
	return BRect(std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
	        std::min(bottom, other.bottom));
}


BRect
BRect::operator|(BRect other) const
{
	// Skipping an invalid side lets a union be gathered from a default BRect, whose edges would
	// otherwise pull the result towards the origin.
	if (!IsValid())
		return other;
	if (!other.IsValid())
		return *this;
	return BRect(std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
	        std::max(bottom, other.bottom));
}


bool
BRect::operator==(BRect other) const
{
	return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
}


bool
BRect::operator!=(BRect other) const
{
	return !(*this == other);
}


void
BRect::PrintToStream() const
{
	printf("BRect(l:%.1f, t:%.1f, r:%.1f, b:%.1f)\n", left, top, right, bottom);
}

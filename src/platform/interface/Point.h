/*
 * Holds two float coordinates that start at zero; plain plus and minus build a new point, while
 * the assigning forms change the point in place and return it for chaining.
 */
#ifndef CHIRPA_INTERFACE_POINT_H
#define CHIRPA_INTERFACE_POINT_H

#include <SupportDefs.h>

// A point in pixels; x grows to the right, y downwards.
class BPoint {
public:
	float x;
	float y;

	BPoint()
	    : x(0)
	    , y(0)
	{
	}


	BPoint(float x, float y)
	    : x(x)
	    , y(y)
	{
	}


	void Set(float newX, float newY)
	{
		x = newX;
		y = newY;
	}


	BPoint operator+(const BPoint& other) const { return BPoint(x + other.x, y + other.y); }
	BPoint operator-(const BPoint& other) const { return BPoint(x - other.x, y - other.y); }


	BPoint& operator+=(const BPoint& other)
	{
		x += other.x;
		y += other.y;
		return *this;
	}


	BPoint& operator-=(const BPoint& other)
	{
		x -= other.x;
		y -= other.y;
		return *this;
	}


	// Compares exactly, with no tolerance, so points reached by different float arithmetic can
	// differ by a rounding error.
	bool operator==(const BPoint& other) const { return x == other.x && y == other.y; }
	bool operator!=(const BPoint& other) const { return !(*this == other); }
};

const BPoint B_ORIGIN(0, 0);

#endif // CHIRPA_INTERFACE_POINT_H

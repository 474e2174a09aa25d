#ifndef CHIRPA_INTERFACE_ROWSEARCH_H
#define CHIRPA_INTERFACE_ROWSEARCH_H

// Layer-private: finding a row in a list view's vector from where it was
// last seen.

#include <algorithm>
#include <vector>

#include <ListItem.h>

namespace BPrivate {

// The index of item in rows, or -1 at once when the list does not hold it
// (held false). The search starts where the item was last seen (at, which
// it then updates) and widens on both sides: a row moves by a few places
// when rows come or go above it, so it is found in a few steps however long
// the list; at worst every row is looked at once.
inline int32
FindRow(const std::vector<BListItem*>& rows, const BListItem* item, bool held, int32& at)
{
	if (item == nullptr || !held)
		return -1;
	int32 count = static_cast<int32>(rows.size());
	int32 hint = std::clamp(at, 0, std::max(count - 1, 0));
	for (int32 distance = 0; distance < count; distance++) {
		bool inside = false;
		int32 above = hint - distance;
		if (above >= 0) {
			inside = true;
			if (rows[above] == item)
				return at = above;
		}
		int32 below = hint + distance;
		if (distance > 0 && below < count) {
			inside = true;
			if (rows[below] == item)
				return at = below;
		}
		if (!inside)
			break;
	}
	return -1;
}

} // namespace BPrivate

#endif // CHIRPA_INTERFACE_ROWSEARCH_H

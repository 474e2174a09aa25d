#ifndef CHIRPA_INTERFACE_VIEWPRIVATE_H
#define CHIRPA_INTERFACE_VIEWPRIVATE_H

// Layer-private: the state behind a BView, shared by the view, its FLTK
// group and its window. Guarded by the GUI lock.

#include <vector>

#include <View.h>

namespace BPrivate {
class ViewGroup;
}

struct BView::Private {
	BView* view; // not owned; the view this belongs to
	BRect frame; // in the parent's coordinates
	BPoint scroll;
	uint32 resizingMode;
	uint32 flags;
	int32 token;
	BView* parent = nullptr; // not owned
	BWindow* window = nullptr; // not owned; set while attached
	int32 windowToken = -1;
	std::vector<BView*> children; // owned
	BPrivate::ViewGroup* group = nullptr; // owned
	bool hidden = false;
	bool focusRequested = false;

	rgb_color viewColor;
	rgb_color highColor;
	rgb_color lowColor;
	drawing_mode drawingMode = B_OP_COPY;
	float penSize = 1;
	BFont font;
	BPoint pen;

	// The window coordinates of the view's left-top.
	int OriginX() const;
	int OriginY() const;
	// View coordinates to window coordinates, for drawing.
	int X(float x) const;
	int Y(float y) const;

	// Moves and sizes the view, lays its children out by their resizing
	// modes and keeps the FLTK groups in step.
	void SetFrame(BRect newFrame);
	void PlaceGroups();
	void Attach(BWindow* window);
	void Detach();
	void Redraw();

	static Private& Of(const BView* view) { return *view->internal; }

private:
	void SetFrameWithoutPlacing(BRect newFrame);
	void AttachTree(BWindow* window);
	void AllAttached();
	void AllDetached();
};

#endif // CHIRPA_INTERFACE_VIEWPRIVATE_H

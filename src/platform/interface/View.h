#ifndef CHIRPA_INTERFACE_VIEW_H
#define CHIRPA_INTERFACE_VIEW_H

#include <memory>

#include <Handler.h>

#include <Font.h>
#include <GraphicsDefs.h>
#include <InterfaceDefs.h>
#include <Point.h>
#include <Rect.h>

class BBitmap;
class BMessage;
class BWindow;

namespace BPrivate {
class ViewGroup;
}

// A rectangle of a window that draws itself and takes input. Frames are in
// the parent's coordinates, Bounds in the view's own (left-top at 0, 0).
// The view's state belongs to its window's thread and is guarded by the GUI
// lock; the drawing calls below take effect inside Draw (or DrawItem and
// other drawing hooks called from it), which the platform calls on the main
// thread. Outside a drawing hook, ask for a redraw with Invalidate.
class BView : public BHandler {
public:
	BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
	virtual ~BView();

	// Children are owned by the view from AddChild until RemoveChild; a view
	// deletes its children with itself.
	virtual void AddChild(BView* child, BView* before = NULL);
	virtual bool RemoveChild(BView* child);
	bool RemoveSelf();
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* NextSibling() const;
	BView* PreviousSibling() const;
	// This view or a descendant with that name, or NULL.
	BView* FindView(const char* name) const;
	BView* Parent() const;
	BWindow* Window() const;

	virtual void AttachedToWindow();
	virtual void AllAttached();
	virtual void DetachedFromWindow();
	virtual void AllDetached();
	virtual void Draw(BRect updateRect);
	virtual void FrameResized(float newWidth, float newHeight);
	virtual void FrameMoved(BPoint newPosition);
	virtual void MouseDown(BPoint where);
	virtual void MouseUp(BPoint where);
	virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
	virtual void KeyDown(const char* bytes, int32 numBytes);
	virtual void KeyUp(const char* bytes, int32 numBytes);
	virtual void MakeFocus(bool focus = true);
	bool IsFocus() const;
	virtual void MessageReceived(BMessage* message) override;

	BRect Bounds() const;
	BRect Frame() const;
	void MoveTo(BPoint where);
	void MoveTo(float x, float y);
	void MoveBy(float dx, float dy);
	// Children follow by their resizing modes.
	void ResizeTo(float width, float height);
	void ResizeBy(float dx, float dy);
	virtual void GetPreferredSize(float* width, float* height);
	virtual void ResizeToPreferred();
	uint32 ResizingMode() const;
	void SetResizingMode(uint32 mode);
	uint32 Flags() const;
	void SetFlags(uint32 flags);
	virtual void Show();
	virtual void Hide();
	bool IsHidden() const;

	// Scrolling moves the view's coordinate system: Bounds() then starts at
	// where, and drawing at where shows at the view's left-top.
	void ScrollTo(BPoint where);
	void ScrollTo(float x, float y);
	void ScrollBy(float dx, float dy);

	void ConvertToScreen(BPoint* point) const;
	BPoint ConvertToScreen(BPoint point) const;
	BRect ConvertToScreen(BRect rect) const;
	void ConvertFromScreen(BPoint* point) const;
	BPoint ConvertFromScreen(BPoint point) const;
	void ConvertToParent(BPoint* point) const;
	BPoint ConvertToParent(BPoint point) const;
	BRect ConvertToParent(BRect rect) const;

	// The view colour fills the background before Draw (none when it is
	// B_TRANSPARENT_COLOR); high and low colours are what shapes and text
	// are drawn in.
	void SetViewColor(rgb_color color);
	void SetViewColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255);
	rgb_color ViewColor() const;
	void SetHighColor(rgb_color color);
	void SetHighColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255);
	rgb_color HighColor() const;
	void SetLowColor(rgb_color color);
	void SetLowColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255);
	rgb_color LowColor() const;
	void SetDrawingMode(drawing_mode mode);
	drawing_mode DrawingMode() const;
	void SetPenSize(float size);
	float PenSize() const;

	virtual void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
	void GetFont(BFont* font) const;
	void SetFontSize(float size);
	float StringWidth(const char* string) const;
	float StringWidth(const char* string, int32 length) const;
	void GetFontHeight(font_height* height) const;

	void MovePenTo(BPoint where);
	void MovePenTo(float x, float y);
	void MovePenBy(float dx, float dy);
	BPoint PenLocation() const;

	// Text starts with its baseline at the pen (or at where) and moves the
	// pen to its end.
	void DrawString(const char* string);
	void DrawString(const char* string, int32 length);
	void DrawString(const char* string, BPoint where);
	void DrawString(const char* string, int32 length, BPoint where);
	// The bitmap's left-top at where (at the pen without it), or scaled into
	// destination.
	void DrawBitmap(const BBitmap* bitmap);
	void DrawBitmap(const BBitmap* bitmap, BPoint where);
	void DrawBitmap(const BBitmap* bitmap, BRect destination);
	void DrawBitmapAsync(const BBitmap* bitmap, BPoint where);
	void StrokeLine(BPoint end, const pattern& fill = B_SOLID_HIGH);
	void StrokeLine(BPoint start, BPoint end, const pattern& fill = B_SOLID_HIGH);
	void StrokeRect(BRect rect, const pattern& fill = B_SOLID_HIGH);
	void FillRect(BRect rect, const pattern& fill = B_SOLID_HIGH);

	// Asks for the rectangle (the whole view without it) to be redrawn; the
	// main loop is woken once the GUI lock is let go.
	void Invalidate(BRect rect);
	void Invalidate();
	void Flush() const;
	void Sync() const;

	// The FLTK side of the view: a group that draws the view and holds its
	// children and, for controls, their FLTK widgets (see README.md).
	BPrivate::ViewGroup* Group() const;
	// Unique while the view lives; input from FLTK names the view by it.
	int32 ViewToken() const;

	// Called on the main thread after every Draw of any view, with the part
	// it drew and the time Draw took; for measurements from outside the
	// program. NULL (the default) calls nothing.
	typedef void (*DrawHook)(BView* view, BRect updateRect, bigtime_t duration);
	static void SetDrawHook(DrawHook hook);

	struct Private;

private:
	friend struct Private;
	friend class BWindow;
	BView(const BView&) = delete;
	BView& operator=(const BView&) = delete;

	std::unique_ptr<Private> internal;
};

#endif // CHIRPA_INTERFACE_VIEW_H

/*
 * Keeps the tree of views and mirrors each view as a ViewGroup in FLTK. Frames are stored relative
 * to the parent; OriginX and OriginY add them up, less the scrolling of each ancestor, into the
 * pixels used both for placing groups and for drawing. A frame change first runs down the tree
 * through the resizing modes, then the groups are placed in one pass. Attaching and detaching walk
 * the same tree and call the hooks in a fixed order. The GUI lock guards the state the main thread
 * draws from, and drawing calls put out pixels just while IsDrawing() holds.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>

#include <Application.h>
#include <Bitmap.h>
#include <ListView.h>
#include <Message.h>
#include <View.h>
#include <Window.h>

#include "ControlLook.h"
#include "FontPrivate.h"
#include "GuiLock.h"
#include "ViewGroup.h"
#include "ViewPrivate.h"
#include "WindowPrivate.h"

namespace {

// Atomic because a constructor takes its token before it takes the GUI lock.
std::atomic<int32> nextViewToken { 1 };


using BPrivate::Pixels;


// Pixels covered by an edge-inclusive extent.
int
Extent(float from, float to)
{
	// Both edges belong to the extent: 0 to 9 covers 10 pixels. A reversed extent gives 0 instead
	// of a negative size.
	return std::max(0, Pixels(to) - Pixels(from) + 1);
}


// A resizing mode holds one four-bit field per edge (InterfaceDefs.h): where
// the field starts, and what its value says the edge follows.
enum ResizingField : uint32 {
	kLeftEdgeField = 12,
	kTopEdgeField = 8,
	kRightEdgeField = 4,
	kBottomEdgeField = 0,
};
enum EdgeRule : uint32 {
	kFollowsNearSide = 1, // 0 too: the parent's left or top
	kFollowsFarSide = 2, // the parent's right or bottom
	kFollowsCentre = 3,
};


// Where an edge goes when the parent grows by delta, by its field of the
// resizing mode.
float
FollowEdge(float edge, uint32 mode, ResizingField field, float delta)
{
	switch ((mode >> field) & 0xf) {
	case kFollowsFarSide:
		return edge + delta;
	case kFollowsCentre:
		// Rounded down, so the edge stays on whole pixels: a growth of 5 moves it by 2. Both edges
		// of a centred view move by the same amount, which keeps its size.
		return edge + std::floor(delta / 2);
	default:
		return edge;
	}
}


// The view's state is read and written under the GUI lock: drawing on the
// main thread reads it.
template<typename T>
T
Locked(const T& field)
{
	BPrivate::GuiLock lock;
	// The copy is made before the lock is released, so the caller never holds a reference to
	// guarded state.
	return field;
}


template<typename T>
void
SetLocked(T& field, const T& value)
{
	BPrivate::GuiLock lock;
	field = value;
}


bool
IsLowPattern(const pattern& fill)
{
	// Compared byte by byte: just an exact B_SOLID_LOW picks the low colour. Every other pattern
	// is drawn solid in the high colour.
	return memcmp(&fill, &B_SOLID_LOW, sizeof(pattern)) == 0;
}


void
SelectColor(const BView::Private& state, const pattern& fill)
{
	rgb_color color = IsLowPattern(fill) ? state.lowColor : state.highColor;
	fl_color(color.red, color.green, color.blue);
}

} // namespace


int
BView::Private::OriginX() const
{
	// The top view of a window starts at the window's origin whatever its frame says. A view with
	// neither parent nor window is placed by its own frame.
	if (parent == nullptr)
		return window != nullptr ? 0 : Pixels(frame.left);
	const Private& up = Of(parent);
	// A parent at 10, scrolled by 30, puts a child whose left is 50 at 10 + 20 = 30. Each level is
	// rounded by itself, so what is inside a view moves with it by whole pixels.
	return up.OriginX() + Pixels(frame.left - up.scroll.x);
}


int
BView::Private::OriginY() const
{
	if (parent == nullptr)
		return window != nullptr ? 0 : Pixels(frame.top);
	const Private& up = Of(parent);
	return up.OriginY() + Pixels(frame.top - up.scroll.y);
}


int
BView::Private::X(float x) const
{
	return OriginX() + Pixels(x - scroll.x);
}


int
BView::Private::Y(float y) const
{
	return OriginY() + Pixels(y - scroll.y);
}


void
BView::Private::PlaceGroups()
{
	// FLTK positions count from the window, not from the parent group, so when a view moves or
	// scrolls all of its descendants must be placed again.
	group->Place(
	        OriginX(), OriginY(), Extent(frame.left, frame.right), Extent(frame.top, frame.bottom));
	for (BView* child : children)
		Of(child).PlaceGroups();
}


void
BView::Private::SetFrame(BRect newFrame)
{
	BPrivate::AssertGuiLocked("BView frame change");
	// The whole subtree gets its final frames before any group is placed; placing reads the frames
	// of the ancestors.
	SetFrameWithoutPlacing(newFrame);
	PlaceGroups();
	Redraw();
}


void
BView::Private::SetFrameWithoutPlacing(BRect newFrame)
{
	BRect old = frame;
	frame = newFrame;
	float dw = newFrame.Width() - old.Width();
	float dh = newFrame.Height() - old.Height();
	bool sized = dw != 0 || dh != 0;
	bool moved = newFrame.LeftTop() != old.LeftTop();
	// Child frames are relative to this view, so a mere move leaves them as they are.
	if (sized) {
		for (BView* child : children) {
			Private& inner = Of(child);
			uint32 mode = inner.resizingMode;
			BRect childFrame = inner.frame;
			// When the parent grows by 40, a child from 10 to 59 that follows left and right
			// stretches to 10 to 99; one with both edges on the right moves to 50 to 99.
			childFrame.left = FollowEdge(childFrame.left, mode, kLeftEdgeField, dw);
			childFrame.top = FollowEdge(childFrame.top, mode, kTopEdgeField, dh);
			childFrame.right = FollowEdge(childFrame.right, mode, kRightEdgeField, dw);
			childFrame.bottom = FollowEdge(childFrame.bottom, mode, kBottomEdgeField, dh);
			// An unchanged child is skipped with everything below it, since its own children have
			// nothing to follow.
			if (childFrame != inner.frame)
				inner.SetFrameWithoutPlacing(childFrame);
		}
	}
	// A scrolling view and its bar agree at once, whether or not the view
	// asked for frame events: its visible part changed.
	if (sized) {
		if (auto* target = dynamic_cast<BPrivate::ScrollTarget*>(view))
			target->VisibleSizeChanged();
	}
	// The view hears of it on its window's thread, as input is.
	if (window != nullptr && (flags & B_FRAME_EVENTS) != 0 && (sized || moved)) {
		if (sized) {
			BMessage message(B_VIEW_RESIZED);
			message.AddFloat("width", frame.Width());
			message.AddFloat("height", frame.Height());
			BPrivate::PostToView(view, &message);
		}
		if (moved) {
			BMessage message(B_VIEW_MOVED);
			BPoint where = frame.LeftTop();
			message.AddData("where", B_POINT_TYPE, &where, sizeof(where));
			BPrivate::PostToView(view, &message);
		}
	}
}


void
BView::Private::Redraw()
{
	// The old place of a moved view needs painting as well.
	if (parent != nullptr)
		Of(parent).group->redraw();
	else
		group->redraw();
	BPrivate::NoteDamage();
}


void
BView::Private::Attach(BWindow* newWindow)
{
	// AttachedToWindow reaches parents before their children, AllAttached children before their
	// parents. The second pass starts when the first is over, so AllAttached can count on the
	// views below being attached.
	AttachTree(newWindow);
	AllAttached();
}


void
BView::Private::AttachTree(BWindow* newWindow)
{
	// Window, token and registration are in place before the hook runs, which may already use
	// them.
	window = newWindow;
	windowToken = newWindow->Token();
	BWindow::Private::AddView(newWindow, view);
	view->AttachedToWindow();
	// Walks a copy, because a hook may change the list of children and so invalidate its
	// iterators.
	for (BView* child : std::vector<BView*>(children))
		Of(child).AttachTree(newWindow);
}


void
BView::Private::AllAttached()
{
	for (BView* child : std::vector<BView*>(children))
		Of(child).AllAttached();
	view->AllAttached();
}


void
BView::Private::Detach()
{
	if (window == nullptr)
		return;
	// Both hooks run while this view still has its window; the pointer is cleared after them. The
	// children are detached in between, so AllDetached finds them without one.
	view->DetachedFromWindow();
	for (BView* child : std::vector<BView*>(children))
		Of(child).Detach();
	view->AllDetached();
	BWindow::Private::RemoveView(window, view);
	window = nullptr;
	windowToken = -1;
}


BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BHandler(name)
    , internal(std::make_unique<Private>())
{
	Private& state = *internal;
	state.view = this;
	state.frame = frame;
	state.resizingMode = resizingMode;
	state.flags = flags;
	state.token = nextViewToken++;
	state.viewColor = make_color(255, 255, 255);
	state.highColor = make_color(0, 0, 0);
	state.lowColor = make_color(255, 255, 255);
	// Copied from the global font, which must exist before the first view is made.
	state.font = *be_plain_font;

	BPrivate::GuiLock lock;
	// With a group current, FLTK would put the new one inside it. The group stays loose until
	// AddChild inserts it.
	Fl_Group::current(nullptr);
	state.group = new BPrivate::ViewGroup(this);
	state.PlaceGroups();
}


BView::~BView()
{
	// The derived parts are already destroyed here, so detach hooks called from this point reach
	// BView's own empty versions. A subclass that needs its hooks must be removed from the window
	// before it is deleted.
	BPrivate::GuiLock lock;
	Private& state = *internal;
	if (state.parent != nullptr)
		state.parent->RemoveChild(this);
	else
		state.Detach();
	// Each child's destructor takes itself out of this list through RemoveChild, which is what
	// ends the loop. It goes from the back, so nothing has to be shifted.
	while (!state.children.empty())
		delete state.children.back();
	// Deleted after the children, because an Fl_Group deletes the widgets still inside it, and
	// each child deletes its own group.
	delete state.group;
	state.group = nullptr;
}


void
BView::AddChild(BView* child, BView* before)
{
	if (child == nullptr || child == this)
		return;
	BPrivate::GuiLock lock;
	Private& state = *internal;
	Private& inner = Private::Of(child);
	// A view that already has a parent or a window is refused without notice; it must be removed
	// there first.
	if (inner.parent != nullptr || inner.window != nullptr)
		return;
	// A null before, or one that is not a child here, is not found, and the new child goes to the
	// end.
	auto position = std::find(state.children.begin(), state.children.end(), before);
	// The position is looked up in the group itself, as it can hold widgets that belong to no
	// child view, and its indices then differ from those of the list.
	int index = position != state.children.end() ? state.group->find(Private::Of(before).group)
	                                             : state.group->children();
	state.children.insert(position, child);
	state.group->insert(*inner.group, index);
	// Must be set before placing, since the child's origin is worked out through its parent.
	inner.parent = this;
	inner.PlaceGroups();
	// FLTK hides the children of a hidden group by itself.
	if (inner.hidden)
		inner.group->hide();
	if (state.window != nullptr)
		inner.Attach(state.window);
	inner.Redraw();
}


bool
BView::RemoveChild(BView* child)
{
	if (child == nullptr)
		return false;
	BPrivate::GuiLock lock;
	Private& state = *internal;
	auto position = std::find(state.children.begin(), state.children.end(), child);
	if (position == state.children.end())
		return false;
	Private& inner = Private::Of(child);
	// Detached while still in the tree, so that the hooks can reach the parent.
	inner.Detach();
	state.children.erase(position);
	// Takes the group out without deleting it. The child lives on and is the caller's to delete or
	// add elsewhere.
	state.group->remove(inner.group);
	inner.parent = nullptr;
	state.group->redraw();
	BPrivate::NoteDamage();
	return true;
}


bool
BView::RemoveSelf()
{
	BView* parent = Parent();
	return parent != nullptr && parent->RemoveChild(this);
}


int32
BView::CountChildren() const
{
	BPrivate::GuiLock lock;
	return int32(internal->children.size());
}


BView*
BView::ChildAt(int32 index) const
{
	BPrivate::GuiLock lock;
	const auto& children = internal->children;
	if (index < 0 || index >= int32(children.size()))
		return nullptr;
	return children[index];
}


BView*
BView::NextSibling() const
{
	BPrivate::GuiLock lock;
	BView* parent = internal->parent;
	if (parent == nullptr)
		return nullptr;
	const auto& siblings = Private::Of(parent).children;
	auto position = std::find(siblings.begin(), siblings.end(), this);
	if (position == siblings.end() || position + 1 == siblings.end())
		return nullptr;
	return *(position + 1);
}


BView*
BView::PreviousSibling() const
{
	BPrivate::GuiLock lock;
	BView* parent = internal->parent;
	if (parent == nullptr)
		return nullptr;
	const auto& siblings = Private::Of(parent).children;
	auto position = std::find(siblings.begin(), siblings.end(), this);
	if (position == siblings.end() || position == siblings.begin())
		return nullptr;
	return *(position - 1);
}


BView*
BView::FindView(const char* name) const
{
	if (name == nullptr)
		return nullptr;
	BPrivate::GuiLock lock;
	// The view itself is tried first, then its children depth first in their order; the first
	// match wins.
	if (strcmp(Name(), name) == 0)
		return const_cast<BView*>(this);
	for (BView* child : internal->children) {
		if (BView* found = child->FindView(name))
			return found;
	}
	return nullptr;
}


BView*
BView::Parent() const
{
	return internal->parent;
}


BWindow*
BView::Window() const
{
	return internal->window;
}


// This hook and the others below, down to KeyUp, do nothing here. A subclass overrides those it
// needs and loses nothing by not calling these.
void
BView::AttachedToWindow()
{
}


void
BView::AllAttached()
{
}


void
BView::DetachedFromWindow()
{
}


void
BView::AllDetached()
{
}


void
BView::Draw(BRect updateRect)
{
}


void
BView::FrameResized(float newWidth, float newHeight)
{
}


void
BView::FrameMoved(BPoint newPosition)
{
}


void
BView::MouseDown(BPoint where)
{
}


void
BView::MouseUp(BPoint where)
{
}


void
BView::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage)
{
}


void
BView::KeyDown(const char* bytes, int32 numBytes)
{
}


void
BView::KeyUp(const char* bytes, int32 numBytes)
{
}


void
BView::MakeFocus(bool focus)
{
	BPrivate::GuiLock lock;
	Private& state = *internal;
	// Noted even without a window, when there is nobody to pass the request to yet.
	state.focusRequested = focus;
	if (state.window != nullptr)
		BWindow::Private::SetFocus(state.window, this, focus);
}


bool
BView::IsFocus() const
{
	BWindow* window = Window();
	return window != nullptr && window->CurrentFocus() == this;
}


void
BView::MessageReceived(BMessage* message)
{
	BHandler::MessageReceived(message);
}


BRect
BView::Bounds() const
{
	BPrivate::GuiLock lock;
	const Private& state = *internal;
	// The bounds start at the scroll position, not at zero: a view of height 99 scrolled down by
	// 30 has bounds from 30 to 129.
	return BRect(state.scroll.x, state.scroll.y, state.scroll.x + state.frame.Width(),
	        state.scroll.y + state.frame.Height());
}


BRect
BView::Frame() const
{
	return Locked(internal->frame);
}


void
BView::MoveTo(BPoint where)
{
	MoveTo(where.x, where.y);
}


void
BView::MoveTo(float x, float y)
{
	BPrivate::GuiLock lock;
	internal->SetFrame(internal->frame.OffsetToCopy(x, y));
}


void
BView::MoveBy(float dx, float dy)
{
	BPrivate::GuiLock lock;
	internal->SetFrame(internal->frame.OffsetByCopy(dx, dy));
}


void
BView::ResizeTo(float width, float height)
{
	BPrivate::GuiLock lock;
	BRect frame = internal->frame;
	// Width and height are distances between edges, so ResizeTo(99, 99) covers 100 by 100 pixels.
	frame.right = frame.left + width;
	frame.bottom = frame.top + height;
	internal->SetFrame(frame);
}


void
BView::ResizeBy(float dx, float dy)
{
	BPrivate::GuiLock lock;
	BRect frame = internal->frame;
	// The lock is held across the call, so that the frame cannot change between being read and
	// being set. ResizeTo takes it again, which needs a lock that nests.
	ResizeTo(frame.Width() + dx, frame.Height() + dy);
}


void
BView::GetPreferredSize(float* width, float* height)
{
	BRect frame = Frame();
	if (width != nullptr)
		*width = frame.Width();
	if (height != nullptr)
		*height = frame.Height();
}


void
BView::ResizeToPreferred()
{
	float width, height;
	// Virtual, and the two values start unset: an override must fill in both.
	GetPreferredSize(&width, &height);
	ResizeTo(width, height);
}


uint32
BView::ResizingMode() const
{
	return Locked(internal->resizingMode);
}


void
BView::SetResizingMode(uint32 mode)
{
	SetLocked(internal->resizingMode, mode);
}


uint32
BView::Flags() const
{
	return Locked(internal->flags);
}


void
BView::SetFlags(uint32 flags)
{
	SetLocked(internal->flags, flags);
}


void
BView::Show()
{
	BPrivate::GuiLock lock;
	Private& state = *internal;
	state.hidden = false;
	state.group->show();
	state.Redraw();
}


void
BView::Hide()
{
	BPrivate::GuiLock lock;
	Private& state = *internal;
	state.hidden = true;
	state.group->hide();
	state.Redraw();
}


bool
BView::IsHidden() const
{
	BPrivate::GuiLock lock;
	// A view counts as hidden when it or any ancestor is, though its own flag may be clear.
	for (const BView* view = this; view != nullptr; view = view->Parent()) {
		if (Private::Of(view).hidden)
			return true;
	}
	return false;
}


void
BView::ScrollTo(BPoint where)
{
	BPrivate::GuiLock lock;
	internal->scroll = where;
	// Scrolling changes the origin of every view below, so their groups have to follow. The
	// position is taken as given, without limits.
	internal->PlaceGroups();
	internal->group->redraw();
	BPrivate::NoteDamage();
}


void
BView::ScrollTo(float x, float y)
{
	ScrollTo(BPoint(x, y));
}


void
BView::ScrollBy(float dx, float dy)
{
	BPoint scroll;
	{
		BPrivate::GuiLock lock;
		scroll = internal->scroll;
	}
	ScrollTo(scroll.x + dx, scroll.y + dy);
}


void
BView::ConvertToScreen(BPoint* point) const
{
	if (point != nullptr)
		*point = ConvertToScreen(*point);
}


BPoint
BView::ConvertToScreen(BPoint point) const
{
	BPrivate::GuiLock lock;
	const Private& state = *internal;
	// X and Y round to whole pixels, and so does the result. Without a window it stays relative to
	// the place of the topmost view.
	BPoint result(state.X(point.x), state.Y(point.y));
	if (state.window != nullptr)
		result = state.window->ConvertToScreen(result);
	return result;
}


BRect
BView::ConvertToScreen(BRect rect) const
{
	BPoint leftTop = ConvertToScreen(rect.LeftTop());
	// Just the corner is converted; the size is the same in both systems.
	return rect.OffsetToCopy(leftTop);
}


void
BView::ConvertFromScreen(BPoint* point) const
{
	if (point != nullptr)
		*point = ConvertFromScreen(*point);
}


BPoint
BView::ConvertFromScreen(BPoint point) const
{
	// The conversion is a plain shift, so the place of (0, 0) is enough to undo it: if that lies
	// at (200, 150) on screen, the screen point (210, 155) is (10, 5) in the view.
	BPoint zero = ConvertToScreen(BPoint(0, 0));
	return BPoint(point.x - zero.x, point.y - zero.y);
}


void
BView::ConvertToParent(BPoint* point) const
{
	if (point != nullptr)
		*point = ConvertToParent(*point);
}


BPoint
BView::ConvertToParent(BPoint point) const
{
	BPrivate::GuiLock lock;
	const Private& state = *internal;
	// In a view at left 50, scrolled by 20, the x of 25 is 25 - 20 + 50 = 55 for the parent.
	return BPoint(point.x - state.scroll.x + state.frame.left,
	        point.y - state.scroll.y + state.frame.top);
}


BRect
BView::ConvertToParent(BRect rect) const
{
	return rect.OffsetToCopy(ConvertToParent(rect.LeftTop()));
}


void
BView::SetViewColor(rgb_color color)
{
	BPrivate::GuiLock lock;
	internal->viewColor = color;
	// The background is painted from this colour, so it has to be redrawn. High and low colour
	// affect later drawing calls alone and cause no redraw.
	internal->group->redraw();
	BPrivate::NoteDamage();
}


void
BView::SetViewColor(uint8 red, uint8 green, uint8 blue, uint8 alpha)
{
	SetViewColor(make_color(red, green, blue, alpha));
}


rgb_color
BView::ViewColor() const
{
	return Locked(internal->viewColor);
}


void
BView::SetHighColor(rgb_color color)
{
	SetLocked(internal->highColor, color);
}


void
BView::SetHighColor(uint8 red, uint8 green, uint8 blue, uint8 alpha)
{
	SetHighColor(make_color(red, green, blue, alpha));
}


rgb_color
BView::HighColor() const
{
	return Locked(internal->highColor);
}


void
BView::SetLowColor(rgb_color color)
{
	SetLocked(internal->lowColor, color);
}


void
BView::SetLowColor(uint8 red, uint8 green, uint8 blue, uint8 alpha)
{
	SetLowColor(make_color(red, green, blue, alpha));
}


rgb_color
BView::LowColor() const
{
	return Locked(internal->lowColor);
}


void
BView::SetDrawingMode(drawing_mode mode)
{
	SetLocked(internal->drawingMode, mode);
}


drawing_mode
BView::DrawingMode() const
{
	return Locked(internal->drawingMode);
}


void
BView::SetPenSize(float size)
{
	BPrivate::GuiLock lock;
	// Zero is allowed; StrokeLine still draws such a line one pixel wide.
	internal->penSize = std::max(0.0f, size);
}


float
BView::PenSize() const
{
	return Locked(internal->penSize);
}


void
BView::SetFont(const BFont* font, uint32 mask)
{
	if (font == nullptr)
		return;
	BPrivate::GuiLock lock;
	BFont& mine = internal->font;
	if (mask & B_FONT_FAMILY_AND_STYLE)
		mine.SetFamily(font->Family());
	if (mask & B_FONT_SIZE)
		mine.SetSize(font->Size());
	// The face is copied along with the family as well, since the style asked for is expressed in
	// it.
	if (mask & (B_FONT_FACE | B_FONT_FAMILY_AND_STYLE))
		mine.SetFace(font->Face());
	internal->group->redraw();
	BPrivate::NoteDamage();
}


void
BView::GetFont(BFont* font) const
{
	if (font == nullptr)
		return;
	BPrivate::GuiLock lock;
	*font = internal->font;
}


void
BView::SetFontSize(float size)
{
	BFont font;
	GetFont(&font);
	font.SetSize(size);
	// Goes through the virtual SetFont, so that a subclass such as BTextView also passes the new
	// size on to its widget.
	SetFont(&font, B_FONT_SIZE);
}


float
BView::StringWidth(const char* string) const
{
	BFont font;
	GetFont(&font);
	return font.StringWidth(string);
}


float
BView::StringWidth(const char* string, int32 length) const
{
	BFont font;
	GetFont(&font);
	return font.StringWidth(string, length);
}


void
BView::GetFontHeight(font_height* height) const
{
	BFont font;
	GetFont(&font);
	font.GetHeight(height);
}


void
BView::MovePenTo(BPoint where)
{
	SetLocked(internal->pen, where);
}


void
BView::MovePenTo(float x, float y)
{
	MovePenTo(BPoint(x, y));
}


void
BView::MovePenBy(float dx, float dy)
{
	BPrivate::GuiLock lock;
	internal->pen += BPoint(dx, dy);
}


BPoint
BView::PenLocation() const
{
	return Locked(internal->pen);
}


void
BView::DrawString(const char* string)
{
	DrawString(string, string != nullptr ? int32(strlen(string)) : 0);
}


void
BView::DrawString(const char* string, int32 length)
{
	DrawString(string, length, PenLocation());
}


void
BView::DrawString(const char* string, BPoint where)
{
	DrawString(string, string != nullptr ? int32(strlen(string)) : 0, where);
}


void
BView::DrawString(const char* string, int32 length, BPoint where)
{
	if (string == nullptr || length <= 0)
		return;
	// Shortened to the first null byte, so a length that is too great does not run past the end of
	// the string.
	length = int32(strnlen(string, length));
	BPrivate::GuiLock lock;
	Private& state = *internal;
	// Measured outside of drawing too, because the pen moves by this width either way and a
	// following DrawString starts there.
	float width = state.font.StringWidth(string, length);
	if (BPrivate::IsDrawing()) {
		BPrivate::SelectFont(state.font);
		fl_color(state.highColor.red, state.highColor.green, state.highColor.blue);
		fl_draw(string, length, state.X(where.x), state.Y(where.y));
	}
	state.pen = BPoint(where.x + width, where.y);
}


void
BView::DrawBitmap(const BBitmap* bitmap)
{
	DrawBitmap(bitmap, PenLocation());
}


void
BView::DrawBitmap(const BBitmap* bitmap, BPoint where)
{
	BPrivate::GuiLock lock;
	if (!BPrivate::IsDrawing())
		return;
	if (Fl_RGB_Image* image = BPrivate::BitmapImage(bitmap))
		image->draw(internal->X(where.x), internal->Y(where.y));
}


void
BView::DrawBitmap(const BBitmap* bitmap, BRect destination)
{
	BPrivate::GuiLock lock;
	if (!BPrivate::IsDrawing() || !destination.IsValid())
		return;
	Fl_RGB_Image* image = BPrivate::BitmapImage(bitmap);
	if (image == nullptr)
		return;
	int width = Extent(destination.left, destination.right);
	int height = Extent(destination.top, destination.bottom);
	int x = internal->X(destination.left);
	int y = internal->Y(destination.top);
	// The common case of equal sizes draws the image itself and saves the scaled copy. A
	// destination from 0 to 31 covers 32 pixels and so fits an image 32 wide.
	if (width == image->w() && height == image->h()) {
		image->draw(x, y);
		return;
	}
	// The copy belongs to this call and goes when it returns; scaling is done anew at each
	// drawing.
	std::unique_ptr<Fl_Image> scaled(image->copy(width, height));
	if (scaled != nullptr)
		scaled->draw(x, y);
}


void
BView::DrawBitmapAsync(const BBitmap* bitmap, BPoint where)
{
	// Draws at once, within the call.
	DrawBitmap(bitmap, where);
}


void
BView::StrokeLine(BPoint end, const pattern& fill)
{
	StrokeLine(PenLocation(), end, fill);
}


void
BView::StrokeLine(BPoint start, BPoint end, const pattern& fill)
{
	BPrivate::GuiLock lock;
	Private& state = *internal;
	if (BPrivate::IsDrawing()) {
		SelectColor(state, fill);
		fl_line_style(FL_SOLID, std::max(1, Pixels(state.penSize)));
		fl_line(state.X(start.x), state.Y(start.y), state.X(end.x), state.Y(end.y));
		// Back to the default style, which later lines and rectangles rely on.
		fl_line_style(0);
	}
	// The pen moves even when nothing is drawn, so a chain of StrokeLine(end) calls keeps its
	// course.
	state.pen = end;
}


void
BView::StrokeRect(BRect rect, const pattern& fill)
{
	BPrivate::GuiLock lock;
	if (!BPrivate::IsDrawing() || !rect.IsValid())
		return;
	SelectColor(*internal, fill);
	// A rectangle from 0 to 9 is 10 pixels wide, its border included. Unlike StrokeLine, this
	// leaves the pen where it was.
	fl_rect(internal->X(rect.left), internal->Y(rect.top), Extent(rect.left, rect.right),
	        Extent(rect.top, rect.bottom));
}


void
BView::FillRect(BRect rect, const pattern& fill)
{
	BPrivate::GuiLock lock;
	if (!BPrivate::IsDrawing() || !rect.IsValid())
		return;
	SelectColor(*internal, fill);
	fl_rectf(internal->X(rect.left), internal->Y(rect.top), Extent(rect.left, rect.right),
	        Extent(rect.top, rect.bottom));
}


void
BView::Invalidate(BRect rect)
{
	if (!rect.IsValid())
		return;
	BPrivate::GuiLock lock;
	Private& state = *internal;
	// FLTK wants the damaged area in window pixels, so the view's coordinates are converted as
	// they are for drawing.
	state.group->damage(FL_DAMAGE_ALL, state.X(rect.left), state.Y(rect.top),
	        Extent(rect.left, rect.right), Extent(rect.top, rect.bottom));
	BPrivate::NoteDamage();
}


void
BView::Invalidate()
{
	BPrivate::GuiLock lock;
	internal->group->redraw();
	BPrivate::NoteDamage();
}


void
BView::Flush() const
{
	// Painting is the main thread's work, so the caller does no more than wake its loop.
	BPrivate::WakeMainLoop();
}


void
BView::Sync() const
{
	BPrivate::WakeMainLoop();
}


BPrivate::ViewGroup*
BView::Group() const
{
	return internal->group;
}


int32
BView::ViewToken() const
{
	return internal->token;
}

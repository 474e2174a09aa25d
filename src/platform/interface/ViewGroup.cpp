/*
 * Connects BView to FLTK: a group draws its view, holds the view's widgets and child groups, and
 * turns FLTK input into messages. Drawing runs from the background through the view's Draw to the
 * children, inside one clip. Input goes to the child widgets first, and what they leave is posted
 * to the window's looper with the view's token. Geometry changes pass through Place, which carries
 * the widgets along and then runs the layout callback.
 */
#include <algorithm>
#include <atomic>

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <AppDefs.h>
#include <Message.h>
#include <OS.h>
#include <View.h>
#include <Window.h>

#include "GuiLock.h"
#include "ViewGroup.h"
#include "ViewPrivate.h"

namespace {

// Set once by a measuring program, read by every draw.
std::atomic<BView::DrawHook> drawHook { nullptr };


void
AddInputFields(BMessage& message, const BView::Private& view)
{
	// Window coordinates become the view's own, scrolling included. With the event at x 130, an
	// origin of 100 and a scroll of 20, where.x is 50.
	BPoint where(Fl::event_x() - view.OriginX() + view.scroll.x,
	        Fl::event_y() - view.OriginY() + view.scroll.y);
	message.AddData("where", B_POINT_TYPE, &where, sizeof(where));
	message.AddInt64("when", system_time());
	message.AddInt32("modifiers", int32(modifiers()));
	int32 buttons = 0;
	if (Fl::event_button1())
		buttons |= B_PRIMARY_MOUSE_BUTTON;
	// FLTK numbers the middle button 2 and the right one 3, so the secondary button is tested as
	// button 3.
	if (Fl::event_button3())
		buttons |= B_SECONDARY_MOUSE_BUTTON;
	if (Fl::event_button2())
		buttons |= B_TERTIARY_MOUSE_BUTTON;
	message.AddInt32("buttons", buttons);
}

} // namespace


BPrivate::ViewGroup::ViewGroup(BView* view)
    : Fl_Group(0, 0, 1, 1)
    , view(view)
    , focusWidget(this)
    , forwardsInput(true)
{
	// The Fl_Group constructor makes itself the current group; without end(), widgets created
	// later would be added to it unasked.
	end();
	resizable(nullptr);
	box(FL_NO_BOX);
	// No clip_children: draw() pushes this group's clip once, and FLTK keeps
	// only nine nested clip regions (a text view in a scroll view in a
	// window's background view would overflow them with two per level).
}


BPrivate::ViewGroup::~ViewGroup() = default;


BView*
BPrivate::ViewGroup::View() const
{
	return view;
}


void
BPrivate::ViewGroup::AddWidget(Fl_Widget* widget, bool fill)
{
	AssertGuiLocked("ViewGroup::AddWidget");
	if (widget == nullptr)
		return;
	// Widgets go below the child views, which draw over them.
	int first = 0;
	// FLTK draws children in index order, so the widget goes in just before the first child view
	// and after the widgets added earlier.
	while (first < children() && dynamic_cast<ViewGroup*>(child(first)) == nullptr)
		first++;
	insert(*widget, first);
	if (fill) {
		widget->resize(x(), y(), w(), h());
		fillers.push_back(widget);
	}
}


void
BPrivate::ViewGroup::SetLayout(std::function<void(ViewGroup& group)> newLayout)
{
	// The callback runs at once, so the present size is laid out too, and again from Place on each
	// change. An empty function turns it off.
	layout = std::move(newLayout);
	if (layout)
		layout(*this);
}


void
BPrivate::ViewGroup::SetFocusWidget(Fl_Widget* widget)
{
	// NULL gives the focus role back to the group itself, so FocusWidget never returns NULL.
	focusWidget = widget != nullptr ? widget : this;
}


Fl_Widget*
BPrivate::ViewGroup::FocusWidget() const
{
	return focusWidget;
}


void
BPrivate::ViewGroup::SetForwardsInput(bool forwards)
{
	forwardsInput = forwards;
}


void
BView::SetDrawHook(DrawHook hook)
{
	drawHook.store(hook);
}


void
BPrivate::ViewGroup::draw()
{
	BView::Private& state = BView::Private::Of(view);
	fl_push_clip(x(), y(), w(), h());
	// With no damage bit but FL_DAMAGE_CHILD set, the background and Draw are skipped; painting
	// them would cover children that are not due for a redraw.
	if ((damage() & ~FL_DAMAGE_CHILD) == 0) {
		// Only some children changed.
		draw_children();
		fl_pop_clip();
		return;
	}
	if (state.viewColor != B_TRANSPARENT_COLOR) {
		fl_color(state.viewColor.red, state.viewColor.green, state.viewColor.blue);
		fl_rectf(x(), y(), w(), h());
	}
	// Damage with a rectangle leaves FLTK's clip on just that part: the view
	// is told so and draws only the rows or glyphs that cross it.
	// The clip pushed above is the window's damage within this view; its
	// bounding box leaves out damage elsewhere in the window.
	BRect update = view->Bounds();
	// Without a region nothing is clipped, and update stays the whole Bounds.
	if (Fl_Region region = fl_clip_region()) {
		XRectangle box;
		XClipBox(region, &box);
		if (box.width > 0 && box.height > 0) {
			float left = box.x - state.OriginX() + state.scroll.x;
			float top = box.y - state.OriginY() + state.scroll.y;
			// BRect includes its right and bottom edges, hence the - 1: a box 50 wide that starts
			// at 10 in the view ends at 59.
			update = update & BRect(left, top, left + box.width - 1, top + box.height - 1);
		}
	}
	// Loaded once, so the start time and the call below agree even if SetDrawHook runs during
	// Draw.
	BView::DrawHook hook = drawHook.load(std::memory_order_relaxed);
	bigtime_t start = hook != nullptr ? system_time() : 0;
	view->Draw(update);
	if (hook != nullptr)
		hook(view, update, system_time() - start);
	draw_children();
	fl_pop_clip();
}


int
BPrivate::ViewGroup::handle(int event)
{
	// Children get the event first. With forwarding off their answer is final and nothing is
	// posted to the view.
	int taken = Fl_Group::handle(event);
	if (!forwardsInput)
		return taken;
	BView::Private& state = BView::Private::Of(view);
	switch (event) {
	case FL_PUSH: {
		if (taken)
			return 1;
		BMessage message(B_MOUSE_DOWN);
		AddInputFields(message, state);
		// FLTK counts extra clicks, 0 for a single one, so a double click is sent as 2.
		message.AddInt32("clicks", Fl::event_clicks() + 1);
		PostToView(view, &message);
		// take_focus comes back here as FL_FOCUS, which accepts under the same condition.
		if ((state.flags & B_NAVIGABLE) != 0 || state.focusRequested)
			take_focus();
		return 1;
	}
	case FL_RELEASE: {
		if (taken)
			return 1;
		BMessage message(B_MOUSE_UP);
		AddInputFields(message, state);
		PostToView(view, &message);
		return 1;
	}
	case FL_FOCUS:
	case FL_UNFOCUS:
		if (taken)
			return 1;
		return (state.flags & B_NAVIGABLE) != 0 || state.focusRequested ? 1 : 0;
	case FL_KEYBOARD:
	case FL_KEYUP: {
		// FLTK offers a refused key to the parents of the focus widget as well; this check keeps
		// them from posting a key meant for a descendant.
		if (taken || Fl::focus() != this)
			return taken;
		char bytes[16];
		int32 length = KeyBytesFromEvent(bytes, sizeof(bytes));
		if (length == 0)
			return 0;
		BMessage message(event == FL_KEYBOARD ? B_KEY_DOWN : B_KEY_UP);
		message.AddString("bytes", bytes);
		message.AddInt32("key", Fl::event_key());
		// The cast keeps bytes above 127 positive: 0xC3 is sent as 195, not -61.
		message.AddInt32("raw_char", (uint8)bytes[0]);
		message.AddInt32("modifiers", int32(modifiers()));
		message.AddInt64("when", system_time());
		PostToView(view, &message);
		return 1;
	}
	default:
		return taken;
	}
}


void
BPrivate::ViewGroup::resize(int newX, int newY, int newW, int newH)
{
	Place(newX, newY, newW, newH);
}


void
BPrivate::ViewGroup::Place(int newX, int newY, int newW, int newH)
{
	int dx = newX - x();
	int dy = newY - y();
	bool changed = dx != 0 || dy != 0 || newW != w() || newH != h();
	// Fl_Group::resize would rearrange all the children by its own rules, so only the group's own
	// frame is set here. Child views are skipped in the loop below; fillers take the whole frame
	// and other widgets shift by the same distance. If the group moves from x 10 to 30, a button
	// at 15 goes to 35.
	Fl_Widget::resize(newX, newY, newW, newH);
	for (int i = 0; i < children(); i++) {
		Fl_Widget* widget = child(i);
		if (dynamic_cast<ViewGroup*>(widget) != nullptr)
			continue;
		if (std::find(fillers.begin(), fillers.end(), widget) != fillers.end())
			widget->resize(newX, newY, newW, newH);
		else if (dx != 0 || dy != 0)
			widget->resize(widget->x() + dx, widget->y() + dy, widget->w(), widget->h());
	}
	// Runs last, so the callback sees the new frame and can override the positions set above.
	if (changed && layout)
		layout(*this);
}


int32
BPrivate::WindowToken(const BView* view)
{
	return view != nullptr ? BView::Private::Of(view).windowToken : -1;
}


status_t
BPrivate::PostToView(const BView* view, BMessage* message)
{
	if (view == nullptr || message == nullptr)
		return B_BAD_VALUE;
	const BView::Private& state = BView::Private::Of(view);
	// AddInt32 appends to a name already present, so an old token would stay first when a message
	// is posted again.
	message->RemoveName("_view");
	message->AddInt32("_view", state.token);
	return PostToLooper(state.windowToken, *message);
}


int32
BPrivate::KeyBytesFromEvent(char* bytes, int32 size)
{
	if (size < 2)
		return 0;
	char code = 0;
	// Named keys are matched before the text, since keys such as the arrows produce none.
	switch (Fl::event_key()) {
	case FL_Enter:
	case FL_KP_Enter:
		code = B_ENTER;
		break;
	case FL_BackSpace:
		code = B_BACKSPACE;
		break;
	case FL_Tab:
		code = B_TAB;
		break;
	case FL_Escape:
		code = B_ESCAPE;
		break;
	case FL_Left:
		code = B_LEFT_ARROW;
		break;
	case FL_Right:
		code = B_RIGHT_ARROW;
		break;
	case FL_Up:
		code = B_UP_ARROW;
		break;
	case FL_Down:
		code = B_DOWN_ARROW;
		break;
	case FL_Home:
		code = B_HOME;
		break;
	case FL_End:
		code = B_END;
		break;
	case FL_Page_Up:
		code = B_PAGE_UP;
		break;
	case FL_Page_Down:
		code = B_PAGE_DOWN;
		break;
	case FL_Delete:
		code = B_DELETE;
		break;
	case FL_Insert:
		code = B_INSERT;
		break;
	}
	if (code != 0) {
		bytes[0] = code;
		bytes[1] = '\0';
		return 1;
	}
	// One byte is kept for the terminator, so a 16-byte buffer takes at most 15 bytes of text.
	// Keys without text, such as Shift alone, give 0 and are not posted.
	int length = std::min(Fl::event_length(), int(size) - 1);
	if (length <= 0)
		return 0;
	std::copy(Fl::event_text(), Fl::event_text() + length, bytes);
	bytes[length] = '\0';
	return length;
}

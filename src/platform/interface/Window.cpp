/*
 * Keeps each BWindow on its own looper thread while the FLTK window behind it, a WindowShell, is
 * worked on the main thread. Requests from the program go through OnShell, which runs a step on
 * the main thread under the GUI lock if a shell exists. In the other direction, FLTK events become
 * messages posted by looper token, and DispatchMessage hands them to the window's hooks or,
 * through a "_view" token, to one view. Both directions share BWindow::Private, whose frame, focus
 * and limits are guarded by the GUI lock. Show starts the thread as its last step, and Quit hides
 * the window before ending it.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <AppDefs.h>
#include <Application.h>
#include <Bitmap.h>
#include <Button.h>
#include <Entry.h>
#include <ListView.h>
#include <Message.h>
#include <View.h>
#include <Window.h>

#include "ControlLook.h"
#include "GuiLock.h"
#include "UriList.h"
#include "ViewGroup.h"
#include "ViewPrivate.h"
#include "WindowHints.h"
#include "WindowPrivate.h"

namespace BPrivate {

// The FLTK window behind a BWindow. It knows its window by token for input,
// and by pointer only for geometry, which the window clears (under the GUI
// lock) before it goes.
class WindowShell : public Fl_Double_Window {
public:
	// The owner's window and flags must be set before this runs. Token and closable are copied out
	// so that Closed can handle the close box without reading the owner.
	WindowShell(BWindow::Private* owner, int x, int y, int w, int h)
	    : Fl_Double_Window(x, y, w, h)
	    , owner(owner)
	    , token(owner->window->Token())
	    , closable((owner->flags & B_NOT_CLOSABLE) == 0)
	{
		// The Fl_Group constructor makes the new window the current group; end() keeps widgets
		// created later from being added to it.
		end();
		// FLTK must not scale the children itself: a new size reaches the views through
		// ShellChanged and SetFrame.
		resizable(nullptr);
		callback(&Closed);
	}


	void draw() override
	{
		DrawingScope scope;
		Fl_Double_Window::draw();
	}


	void resize(int x, int y, int w, int h) override
	{
		// Compared before the base call, which overwrites the old geometry. ShellChanged comes
		// after it because it reads the new geometry from the shell.
		bool moved = x != this->x() || y != this->y();
		bool sized = w != this->w() || h != this->h();
		Fl_Double_Window::resize(x, y, w, h);
		if (owner != nullptr)
			owner->ShellChanged(moved, sized);
	}


	int handle(int event) override
	{
		// The flag marks the one paste that belongs to an accepted drop. It is cleared first, so a
		// later ordinary paste goes to the widgets again.
		if (event == FL_PASTE && dropping) {
			dropping = false;
			PostDrop();
			return 1;
		}
		int result = Fl_Double_Window::handle(event);
		// A drop that no widget (a text field) takes comes to the window,
		// which hands the files on to its looper.
		if (event == FL_DND_ENTER || event == FL_DND_DRAG) {
			if (result == 0 && owner != nullptr) {
				// Making the shell the widget below the mouse is how FL_DND_RELEASE later knows
				// that the window, and no text field, is taking the drop.
				Fl::belowmouse(this);
				return 1;
			}
			return result;
		}
		if (event == FL_DND_RELEASE && Fl::belowmouse() == this) {
			// Returning 1 makes FLTK send the dropped data as an FL_PASTE, which the test at the
			// top of this method picks up.
			dropping = owner != nullptr;
			return dropping ? 1 : 0;
		}
		// Posted because this runs on the main thread. IsActive therefore changes only when the
		// window's thread dispatches the message, a little after FLTK's focus does.
		if ((event == FL_FOCUS || event == FL_UNFOCUS) && owner != nullptr) {
			BMessage message(B_WINDOW_ACTIVATED);
			message.AddBool("active", event == FL_FOCUS);
			PostToLooper(token, message);
		}
		if (result == 0 && event == FL_SHORTCUT && owner != nullptr
		        && Fl::event_key() != FL_Escape) {
			// FLTK numbers its special keys (arrows, function keys) from 0xff00 up, so only plain
			// ASCII keys are looked up. Escape is left out because FLTK brings it to Closed.
			uint32 key = uint32(Fl::event_key());
			if (key < 0x80 && owner->PostShortcut(key))
				return 1;
		}
		// Enter that no widget took (the focus on a radio button, say)
		// presses the default button, as in a text control.
		if (result == 0 && event == FL_KEYBOARD && owner != nullptr
		        && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
			if (BWindow::Private::PressDefaultButton(owner->window))
				return 1;
		}
		return result;
	}


	// FLTK calls this for the close box and for an Escape that no widget
	// took. The close box asks the window, on its thread (it never hides
	// it); Escape only reaches the window's Escape shortcut, if it has one.
	static void Closed(Fl_Widget* widget, void*)
	{
		WindowShell* shell = static_cast<WindowShell*>(widget);
		// The callback gets no reason for the call, so the current event has to tell an Escape
		// from the close box. FLTK's key number is translated to B_ESCAPE, the value AddShortcut
		// stores.
		if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
			if (shell->owner != nullptr)
				shell->owner->PostShortcut(B_ESCAPE);
			return;
		}
		if (shell->closable)
			PostToLooper(shell->token, BMessage(B_QUIT_REQUESTED));
	}

	// The files of the drop FLTK pastes: a B_SIMPLE_DATA message with a
	// "refs" item for each. A drop of anything else is ignored.
	void PostDrop()
	{
		// FLTK gives the length as an int; zero or less becomes 0 instead of wrapping to a huge
		// size_t.
		std::vector<std::string> paths = PathsFromUriList(
		        Fl::event_text(), Fl::event_length() > 0 ? size_t(Fl::event_length()) : 0);
		if (paths.empty())
			return;
		BMessage drop(B_SIMPLE_DATA);
		for (const std::string& path : paths) {
			entry_ref ref(path.c_str());
			drop.AddRef("refs", &ref);
		}
		PostToLooper(token, drop);
	}

	BWindow::Private* owner; // not owned; NULL once the window is going
	int32 token;
	bool closable;
	bool dropping = false; // a drop was taken; its paste is on the way
};

} // namespace BPrivate

using BPrivate::Pixels;


// Runs step on the main thread and waits for it, which is why step and the callers' locals can be
// captured by reference. The GUI lock is released during the wait, so state read before the call
// may have changed when step runs. Without a shell, step is skipped silently; callers that need an
// effect then handle that case themselves.
template<typename Step>
void
BWindow::Private::OnShell(Step step)
{
	BPrivate::RunOnMainThread([this, &step] {
		BPrivate::GuiLock lock;
		if (shell != nullptr)
			step(*shell);
	});
}


// The token map serves FindView(int32), through which input finds its view; AddHandler makes the
// view a handler of this looper. RemoveView must undo both.
void
BWindow::Private::AddView(BWindow* window, BView* view)
{
	window->internal->views[view->ViewToken()] = view;
	window->AddHandler(view);
}


// The result tells the caller whether Enter was used up. With no default button, or a disabled
// one, it is false and the key goes on to the focus view.
bool
BWindow::Private::PressDefaultButton(BWindow* window)
{
	BButton* button = window != nullptr ? window->DefaultButton() : nullptr;
	if (button == nullptr || !button->IsEnabled())
		return false;
	button->Invoke();
	return true;
}


// Called from FLTK's event handling; the message is only posted, so the window's thread acts on it
// later. A shortcut added as 'W' is stored as 'w', which is also what FLTK reports for that key
// with or without Shift.
bool
BWindow::Private::PostShortcut(uint32 key)
{
	// Shift and the lock keys do not change which shortcut a key is.
	uint32 held = modifiers() & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY);
	// The first match wins. AddShortcut prevents exact duplicates, yet B_COMMAND_KEY alone and
	// B_COMMAND_KEY with B_CONTROL_KEY both end up as the same wanted value, and then the one
	// added earlier is posted.
	for (const Shortcut& shortcut : shortcuts) {
		uint32 wanted = shortcut.modifiers & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY);
		// A shortcut for B_COMMAND_KEY thus needs both bits in held: command alone or control
		// alone does not match.
		if (wanted & B_COMMAND_KEY)
			wanted |= B_CONTROL_KEY; // Ctrl is the command key here
		if (shortcut.key == key && wanted == held) {
			BPrivate::PostToLooper(window->Token(), *shortcut.message);
			return true;
		}
	}
	return false;
}


void
BWindow::Private::RemoveView(BWindow* window, BView* view)
{
	// Once the token is erased, input still queued for this view is dropped by DispatchMessage.
	// The focus is cleared too, since Show and CurrentFocus would otherwise use a pointer to a
	// view that may be deleted.
	Private& self = *window->internal;
	self.views.erase(view->ViewToken());
	if (self.focus == view)
		self.focus = nullptr;
	window->RemoveHandler(view);
}


void
BWindow::Private::SetFocus(BWindow* window, BView* view, bool focus)
{
	// The wish is recorded even when there is no shell or it is not shown; Show applies it later.
	// Taking focus from a view that does not have it leaves the other view's focus alone.
	Private& self = *window->internal;
	if (focus)
		self.focus = view;
	else if (self.focus == view)
		self.focus = nullptr;
	BPrivate::ViewGroup* group = view->Group();
	self.OnShell([group, focus](BPrivate::WindowShell& shell) {
		if (!shell.shown())
			return;
		if (focus)
			group->FocusWidget()->take_focus();
		else if (Fl::focus() != nullptr && group->contains(Fl::focus()))
			Fl::focus(nullptr);
	});
}


void
BWindow::Private::CreateShell()
{
	BPrivate::GuiLock lock;
	// With no current group the shell becomes a top-level window and not a child of whatever group
	// was left open.
	Fl_Group::current(nullptr);
	shell = new BPrivate::WindowShell(this, Pixels(frame.left), Pixels(frame.top),
	        Pixels(frame.Width()) + 1, Pixels(frame.Height()) + 1);
	shell->copy_label(title.String());
	BPrivate::SetWindowClass(shell);
	shell->add(top->Group());
	if (look == B_NO_BORDER_WINDOW_LOOK || look == B_BORDERED_WINDOW_LOOK)
		shell->border(0);
	if (feel == B_MODAL_APP_WINDOW_FEEL || feel == B_MODAL_ALL_WINDOW_FEEL
	        || feel == B_MODAL_SUBSET_WINDOW_FEEL) {
		shell->set_modal();
	}
	ApplySizeRange();
}


// Has to follow shell.show(): these settings go to the X window, which does not exist earlier. An
// urgency asked for before the first Show is sent here.
void
BWindow::Private::ShellShown()
{
	BPrivate::SetMotifHints(shell, look, flags);
	BPrivate::SetLegacyName(shell, title.String());
	if (urgent)
		BPrivate::SetUrgency(shell, true);
}


void
BWindow::Private::ApplySizeRange()
{
	// FLTK sizes count pixels: one more than the Be widths.
	int width = Pixels(frame.Width()) + 1;
	int height = Pixels(frame.Height()) + 1;
	// A minimum of 0 gives 1 pixel, the smallest size used. Each maximum is raised to its minimum,
	// so the range is never inverted.
	int minW = std::max(1, Pixels(minWidth) + 1);
	int maxW = std::max(minW, Pixels(maxWidth) + 1);
	int minH = std::max(1, Pixels(minHeight) + 1);
	int maxH = std::max(minH, Pixels(maxHeight) + 1);
	if (flags & (B_NOT_RESIZABLE | B_NOT_H_RESIZABLE))
		minW = maxW = width;
	// Equal limits pin a direction to the current frame. For this reason ResizeTo has to store the
	// new frame before it calls this method.
	if (flags & (B_NOT_RESIZABLE | B_NOT_V_RESIZABLE))
		minH = maxH = height;
	shell->size_range(minW, minH, maxW, maxH);
}


void
BWindow::Private::ShellChanged(bool moved, bool sized)
{
	// The reverse of the pixel rule: a shell at x 10 that is 300 pixels wide gives left 10, right
	// 309 and a Width of 299.
	frame = BRect(shell->x(), shell->y(), shell->x() + shell->w() - 1, shell->y() + shell->h() - 1);
	if (sized) {
		// The views are laid out at once on the main thread; the message only lets the window's
		// FrameResized hook run later on its own thread.
		BView::Private::Of(top).SetFrame(BRect(0, 0, frame.Width(), frame.Height()));
		BMessage message(B_WINDOW_RESIZED);
		message.AddInt64("when", system_time());
		message.AddFloat("width", frame.Width());
		message.AddFloat("height", frame.Height());
		BPrivate::PostToLooper(window->Token(), message);
	}
	if (moved) {
		BMessage message(B_WINDOW_MOVED);
		BPoint where = frame.LeftTop();
		message.AddData("where", B_POINT_TYPE, &where, sizeof(where));
		BPrivate::PostToLooper(window->Token(), message);
	}
}


// Translates the old window type into a look and a feel; types not listed get the titled look and
// the normal feel.
BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace)
    : BLooper(title)
{
	window_look look = B_TITLED_WINDOW_LOOK;
	window_feel feel = B_NORMAL_WINDOW_FEEL;
	switch (type) {
	case B_DOCUMENT_WINDOW:
		look = B_DOCUMENT_WINDOW_LOOK;
		break;
	case B_MODAL_WINDOW:
		look = B_MODAL_WINDOW_LOOK;
		feel = B_MODAL_APP_WINDOW_FEEL;
		break;
	case B_BORDERED_WINDOW:
		look = B_BORDERED_WINDOW_LOOK;
		break;
	case B_FLOATING_WINDOW:
		look = B_FLOATING_WINDOW_LOOK;
		feel = B_FLOATING_APP_WINDOW_FEEL;
		break;
	default:
		break;
	}
	_Init(frame, title, look, feel, flags, workspace);
	// Must come after _Init, which creates internal.
	internal->type = type;
}


BWindow::BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
        uint32 workspace)
    : BLooper(title)
{
	_Init(frame, title, look, feel, flags, workspace);
}


// Order matters: the fields are filled before the top view is made from Bounds(), and the top view
// exists before CreateShell adds its group to the shell.
void
BWindow::_Init(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
        uint32 workspace)
{
	internal = std::make_unique<Private>();
	Private& self = *internal;
	self.window = this;
	self.title = title;
	self.frame = frame;
	self.look = look;
	self.feel = feel;
	self.flags = flags;
	self.workspaces = workspace;
	{
		BPrivate::GuiLock lock;
		// Bounds() reads the frame stored above and takes the GUI lock a second time, so this code
		// relies on the lock being recursive.
		self.top = new BView(Bounds(), NULL, B_FOLLOW_ALL, 0);
		// The FLTK window paints the platform's grey behind the views.
		self.top->SetViewColor(B_TRANSPARENT_COLOR);
		BView::Private::Of(self.top).Attach(this);
	}
	BPrivate::RegisterWindow(this);
	// Without a running application there is no main loop to make the FLTK
	// window; the window then works without one.
	BPrivate::RunOnMainThread([&self] { self.CreateShell(); });
}


BWindow::~BWindow()
{
	BPrivate::GuiLock lock;
	Private& self = *internal;
	// From here on FLTK events that still reach the shell find no owner and leave the dying state
	// alone.
	if (self.shell != nullptr)
		self.shell->owner = nullptr;
	BPrivate::UnregisterWindow(this);
	// The views go before the shell. An Fl_Group deletes its children, so deleting the shell first
	// would also free the groups that the views own.
	BView* top = self.top;
	self.top = nullptr;
	delete top;
	BPrivate::WindowShell* shell = self.shell;
	self.shell = nullptr;
	if (shell != nullptr) {
		// After Run has returned the FLTK window cannot be touched here; the
		// process is ending and keeps it.
		BPrivate::RunOnMainThread([shell] {
			BPrivate::GuiLock lock;
			delete shell;
		});
	}
}


// A window that was never shown has no thread and is ended directly by BLooper::Quit, as is one
// that quits on its own thread. Since the window may be deleted by then, a caller must not use it
// after this returns.
void
BWindow::Quit()
{
	// Hidden first: nothing draws the views while they are torn down.
	Hide();
	// Read before the looper is told to quit, while the object surely still exists.
	if (internal->flags & B_QUIT_ON_WINDOW_CLOSE) {
		if (be_app != nullptr)
			be_app->PostMessage(B_QUIT_REQUESTED);
	}
	// The main thread (or any other) never waits for a window's thread: the
	// thread ends itself, and the application joins it.
	if (Thread() >= 0 && !IsLooperThread())
		QuitWithoutWaiting();
	else
		BLooper::Quit();
}


bool
BWindow::QuitRequested()
{
	return true;
}


void
BWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
	// Input carries a token and no pointer, so a view deleted while the message was queued is
	// noticed here. The value -1 means the message is not meant for a view.
	int32 viewToken = -1;
	message->FindInt32("_view", &viewToken);
	BView* view = viewToken >= 0 ? FindView(viewToken) : nullptr;
	if (viewToken >= 0 && view == nullptr)
		return; // input for a view that has gone

	switch (message->what) {
	// After Quit the window may be gone, so nothing below may touch a member. A refusal while the
	// application is quitting calls off the whole quit.
	case B_QUIT_REQUESTED:
		if (QuitRequested())
			Quit();
		else if (BPrivate::IsApplicationQuitting())
			BPrivate::CancelQuit();
		break;
	case B_WINDOW_RESIZED: {
		// Several resizes may be queued: each reports the latest size.
		BRect bounds = Bounds();
		FrameResized(bounds.Width(), bounds.Height());
		break;
	}
	case B_WINDOW_MOVED:
		FrameMoved(Frame().LeftTop());
		break;
	case B_WINDOW_ACTIVATED: {
		bool active = false;
		message->FindBool("active", &active);
		// Stored before the hook so that IsActive already agrees inside WindowActivated.
		internal->active = active;
		WindowActivated(active);
		break;
	}
	default:
		if (view == nullptr) {
			BLooper::DispatchMessage(message, handler);
			break;
		}
		_DispatchToView(message, view);
		break;
	}
}


void
BWindow::_DispatchToView(BMessage* message, BView* view)
{
	const void* data;
	ssize_t size;
	BPoint where;
	// The size is checked before the cast. Key messages and others without a valid point leave
	// where as BPoint constructs it.
	if (message->FindData("where", B_POINT_TYPE, &data, &size) == B_OK && size == sizeof(BPoint))
		where = *static_cast<const BPoint*>(data);
	switch (message->what) {
	case B_MOUSE_DOWN:
		view->MouseDown(where);
		break;
	case B_MOUSE_UP:
		view->MouseUp(where);
		break;
	case B_MOUSE_MOVED:
		view->MouseMoved(where, uint32(message->GetInt32("be:transit", B_INSIDE_VIEW)), nullptr);
		break;
	case B_KEY_DOWN:
	case B_KEY_UP: {
		const char* bytes = message->FindString("bytes");
		// Enter presses the window's default button before the focus view
		// sees it, as on BeOS.
		if (message->what == B_KEY_DOWN && bytes[0] == B_ENTER && Private::PressDefaultButton(this))
			break;
		if (message->what == B_KEY_DOWN)
			view->KeyDown(bytes, int32(strlen(bytes)));
		else
			view->KeyUp(bytes, int32(strlen(bytes)));
		break;
	}
	case B_VIEW_RESIZED: {
		// As with the window's own resize, the current bounds are reported, so several queued
		// messages all give the latest size.
		BRect bounds = view->Bounds();
		view->FrameResized(bounds.Width(), bounds.Height());
		break;
	}
	case B_VIEW_MOVED:
		view->FrameMoved(view->Frame().LeftTop());
		break;
	default:
		view->MessageReceived(message);
		break;
	}
}


void
BWindow::MessageReceived(BMessage* message)
{
	BLooper::MessageReceived(message);
}


void
BWindow::FrameResized(float newWidth, float newHeight)
{
}


void
BWindow::FrameMoved(BPoint newPosition)
{
}


void
BWindow::WindowActivated(bool active)
{
}


void
BWindow::Show()
{
	Private& self = *internal;
	{
		BPrivate::GuiLock lock;
		self.hidden = false;
	}
	self.OnShell([&self](BPrivate::WindowShell& shell) {
		// ShellShown needs the X window that show() makes. The focus comes last and applies what
		// SetFocus could only record while the shell was not shown.
		shell.show();
		self.ShellShown();
		if (self.focus != nullptr)
			self.focus->Group()->FocusWidget()->take_focus();
	});
	// Starting the thread is the last act: from here on the window may quit
	// at any moment.
	bool start;
	{
		// Tested and set under one lock, so two calls of Show cannot both start the thread. Later
		// calls only show the window again.
		BPrivate::GuiLock lock;
		start = !self.started;
		self.started = true;
	}
	if (start)
		Run();
}


void
BWindow::Hide()
{
	Private& self = *internal;
	{
		BPrivate::GuiLock lock;
		// Repeated calls end here, so Quit can call Hide on a window that is hidden already.
		if (self.hidden)
			return;
		self.hidden = true;
	}
	self.OnShell([](BPrivate::WindowShell& shell) { shell.hide(); });
}


bool
BWindow::IsHidden() const
{
	BPrivate::GuiLock lock;
	return internal->hidden;
}


void
BWindow::Activate(bool active)
{
	// A hidden window stays hidden, and false does nothing. For a window already on screen, FLTK's
	// show() raises it.
	if (!active || IsHidden())
		return;
	internal->OnShell([](BPrivate::WindowShell& shell) { shell.show(); });
}


bool
BWindow::IsActive() const
{
	BPrivate::GuiLock lock;
	return internal->active;
}


BRect
BWindow::Bounds() const
{
	BRect frame = Frame();
	return BRect(0, 0, frame.Width(), frame.Height());
}


BRect
BWindow::Frame() const
{
	BPrivate::GuiLock lock;
	return internal->frame;
}


void
BWindow::MoveTo(BPoint where)
{
	MoveTo(where.x, where.y);
}


void
BWindow::MoveTo(float x, float y)
{
	Private& self = *internal;
	{
		BPrivate::GuiLock lock;
		// Without a shell the stored frame is all there is to move, and no B_WINDOW_MOVED is
		// posted. With one, the frame is left alone here: position() leads to the shell's resize,
		// and ShellChanged stores the result.
		if (self.shell == nullptr) {
			self.frame.OffsetTo(x, y);
			return;
		}
	}
	self.OnShell([x, y](BPrivate::WindowShell& shell) { shell.position(Pixels(x), Pixels(y)); });
}


void
BWindow::MoveBy(float dx, float dy)
{
	BRect frame = Frame();
	MoveTo(frame.left + dx, frame.top + dy);
}


void
BWindow::ResizeTo(float width, float height)
{
	Private& self = *internal;
	{
		BPrivate::GuiLock lock;
		// std::clamp needs its lower bound not above its upper one, which the inner max ensures.
		// With limits 100 and 400, a width of 50 becomes 100.
		width = std::clamp(width, self.minWidth, std::max(self.minWidth, self.maxWidth));
		height = std::clamp(height, self.minHeight, std::max(self.minHeight, self.maxHeight));
		if (self.shell == nullptr) {
			self.frame.right = self.frame.left + width;
			self.frame.bottom = self.frame.top + height;
			BView::Private::Of(self.top).SetFrame(BRect(0, 0, width, height));
			// Carries no size because DispatchMessage asks Bounds() for it. With a shell,
			// ShellChanged posts this message instead.
			BMessage message(B_WINDOW_RESIZED);
			PostMessage(&message);
			return;
		}
	}
	self.OnShell([&self, width, height](BPrivate::WindowShell& shell) {
		// The frame changes first because ApplySizeRange pins a window that is not resizable to
		// it; with the old frame the limits would still name the old size.
		self.frame.right = self.frame.left + width;
		self.frame.bottom = self.frame.top + height;
		self.ApplySizeRange();
		shell.size(Pixels(width) + 1, Pixels(height) + 1);
	});
}


void
BWindow::ResizeBy(float dx, float dy)
{
	BRect frame = Frame();
	ResizeTo(frame.Width() + dx, frame.Height() + dy);
}


void
BWindow::SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight)
{
	Private& self = *internal;
	{
		BPrivate::GuiLock lock;
		// Negative minimums become 0 and a maximum below its minimum is raised: 200 and 100 give
		// 200 and 200. The stored frame is not adjusted to the new limits.
		self.minWidth = std::max(0.0f, minWidth);
		self.maxWidth = std::max(self.minWidth, maxWidth);
		self.minHeight = std::max(0.0f, minHeight);
		self.maxHeight = std::max(self.minHeight, maxHeight);
	}
	self.OnShell([&self](BPrivate::WindowShell&) { self.ApplySizeRange(); });
}


void
BWindow::GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight, float* maxHeight) const
{
	BPrivate::GuiLock lock;
	const Private& self = *internal;
	if (minWidth != nullptr)
		*minWidth = self.minWidth;
	if (maxWidth != nullptr)
		*maxWidth = self.maxWidth;
	if (minHeight != nullptr)
		*minHeight = self.minHeight;
	if (maxHeight != nullptr)
		*maxHeight = self.maxHeight;
}


void
BWindow::SetTitle(const char* title)
{
	Private& self = *internal;
	BString copy(title);
	{
		BPrivate::GuiLock lock;
		self.title = copy;
	}
	self.OnShell([&copy](BPrivate::WindowShell& shell) {
		shell.copy_label(copy.String());
		// Before the first Show there is no X window to name; ShellShown then sets the legacy name
		// from the stored title.
		if (shell.shown())
			BPrivate::SetLegacyName(&shell, copy.String());
	});
}


const char*
BWindow::Title() const
{
	BPrivate::GuiLock lock;
	return internal->title.String();
}


window_type
BWindow::Type() const
{
	return internal->type;
}


window_look
BWindow::Look() const
{
	return internal->look;
}


window_feel
BWindow::Feel() const
{
	return internal->feel;
}


uint32
BWindow::Flags() const
{
	return internal->flags;
}


uint32
BWindow::Workspaces() const
{
	return internal->workspaces;
}


void
BWindow::AddChild(BView* child, BView* before)
{
	// The window's children are really those of the hidden top view, which fills the content area.
	// The other child methods forward to it in the same way.
	internal->top->AddChild(child, before);
}


bool
BWindow::RemoveChild(BView* child)
{
	return internal->top->RemoveChild(child);
}


int32
BWindow::CountChildren() const
{
	return internal->top->CountChildren();
}


BView*
BWindow::ChildAt(int32 index) const
{
	return internal->top->ChildAt(index);
}


BView*
BWindow::FindView(const char* name) const
{
	if (name == nullptr)
		return nullptr;
	BPrivate::GuiLock lock;
	BView* top = internal->top;
	// The search begins at the top view's children, so the internal top view itself is never
	// returned.
	for (int32 i = 0; i < top->CountChildren(); i++) {
		if (BView* found = top->ChildAt(i)->FindView(name))
			return found;
	}
	return nullptr;
}


BView*
BWindow::FindView(int32 viewToken) const
{
	BPrivate::GuiLock lock;
	auto found = internal->views.find(viewToken);
	return found != internal->views.end() ? found->second : nullptr;
}


void
BWindow::SetDefaultButton(BButton* button)
{
	BPrivate::GuiLock lock;
	internal->defaultButton = button;
}


BButton*
BWindow::DefaultButton() const
{
	BPrivate::GuiLock lock;
	return internal->defaultButton;
}


void
BWindow::AddShortcut(uint32 key, uint32 modifiers, BMessage* message)
{
	// Takes ownership before anything else, so the message is freed even if a later step throws.
	std::unique_ptr<BMessage> owned(message);
	if (message == nullptr)
		return;
	// Replaces an existing entry with the same key and modifiers.
	RemoveShortcut(key, modifiers);
	if (key >= 'A' && key <= 'Z')
		key += 'a' - 'A';
	BPrivate::GuiLock lock;
	internal->shortcuts.push_back(Private::Shortcut { key, modifiers, std::move(owned) });
}


void
BWindow::RemoveShortcut(uint32 key, uint32 modifiers)
{
	if (key >= 'A' && key <= 'Z')
		key += 'a' - 'A';
	BPrivate::GuiLock lock;
	std::erase_if(internal->shortcuts, [key, modifiers](const Private::Shortcut& shortcut) {
		// Modifiers are compared exactly as they were given, unlike in PostShortcut, which ignores
		// Shift and the lock keys. A shortcut added with Shift must be removed with Shift.
		return shortcut.key == key && shortcut.modifiers == modifiers;
	});
}


bool
BWindow::HasShortcut(uint32 key, uint32 modifiers)
{
	if (key >= 'A' && key <= 'Z')
		key += 'a' - 'A';
	BPrivate::GuiLock lock;
	for (const Private::Shortcut& shortcut : internal->shortcuts) {
		if (shortcut.key == key && shortcut.modifiers == modifiers)
			return true;
	}
	return false;
}


void
BWindow::SetUrgent(bool urgent)
{
	Private& self = *internal;
	{
		BPrivate::GuiLock lock;
		if (self.urgent == urgent)
			return;
		self.urgent = urgent;
	}
	self.OnShell([urgent](BPrivate::WindowShell& shell) {
		// When not shown yet, the stored flag is enough: ShellShown sends it later.
		if (shell.shown())
			BPrivate::SetUrgency(&shell, urgent);
	});
}


bool
BWindow::IsUrgent() const
{
	BPrivate::GuiLock lock;
	return internal->urgent;
}


void
BWindow::SetDefaultIcon(const BBitmap* icon)
{
	if (icon == nullptr || icon->ColorSpace() != B_RGBA32)
		return;
	BRect bounds = icon->Bounds();
	BPrivate::GuiLock lock;
	// Bounds are inclusive: a picture from 0 to 47 has a width of 47 and 48 pixels.
	BPrivate::SetDefaultIcon(static_cast<const uint8*>(icon->Bits()), int(bounds.Width()) + 1,
	        int(bounds.Height()) + 1, int(icon->BytesPerRow()));
}


BView*
BWindow::CurrentFocus() const
{
	BPrivate::GuiLock lock;
	const Private& self = *internal;
	// FLTK knows where the keyboard went (a click into a field); otherwise
	// the view last made focus.
	if (self.shell != nullptr) {
		// Climbs from the focused FLTK widget, perhaps a text field inside a control, to the
		// nearest ViewGroup and stops there. If the focus is in another window or on the top view,
		// the recorded focus is returned.
		for (Fl_Widget* widget = Fl::focus(); widget != nullptr; widget = widget->parent()) {
			if (widget == self.shell)
				break;
			if (auto* group = dynamic_cast<BPrivate::ViewGroup*>(widget)) {
				if (group->window() == self.shell && group->View() != self.top)
					return group->View();
				break;
			}
		}
	}
	return self.focus;
}


void
BWindow::UpdateIfNeeded()
{
	BPrivate::RunOnMainThread([] {
		BPrivate::GuiLock lock;
		// Comes before the flush so that damage it adds is drawn at once. Fl::flush serves all
		// FLTK windows, not just this one.
		BPrivate::DamageChangedListRows();
		Fl::flush();
	});
}


void
BWindow::ConvertToScreen(BPoint* point) const
{
	if (point != nullptr)
		*point = ConvertToScreen(*point);
}


BPoint
BWindow::ConvertToScreen(BPoint point) const
{
	BRect frame = Frame();
	return BPoint(point.x + frame.left, point.y + frame.top);
}


void
BWindow::ConvertFromScreen(BPoint* point) const
{
	if (point != nullptr)
		*point = ConvertFromScreen(*point);
}


BPoint
BWindow::ConvertFromScreen(BPoint point) const
{
	BRect frame = Frame();
	return BPoint(point.x - frame.left, point.y - frame.top);
}


// Paired with DispatchEnded around a message, so the hooks run with the GUI lock held. An override
// that skips one of the two would unbalance the lock.
void
BWindow::DispatchStarting()
{
	BPrivate::LockGui();
}


void
BWindow::DispatchEnded()
{
	// Letting go of the lock wakes the main loop when the message left damage.
	BPrivate::UnlockGui();
}


void
BPrivate::RegisterWindow(BWindow* window)
{
	RegisterWindowLooper(window, window);
}


void
BPrivate::UnregisterWindow(BWindow* window)
{
	UnregisterWindowLooper(window);
}

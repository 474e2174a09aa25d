#ifndef CHIRPA_INTERFACE_WINDOW_H
#define CHIRPA_INTERFACE_WINDOW_H

#include <memory>

#include <Looper.h>

#include <InterfaceDefs.h>
#include <Point.h>
#include <Rect.h>

class BBitmap;
class BButton;
class BView;

// A window with its own thread (the looper's), as on BeOS. The FLTK window
// behind it is created, shown, hidden, moved, resized, retitled and
// destroyed on the main thread: those calls wait for the main loop with the
// GUI lock released. The window's thread holds the GUI lock while it
// dispatches a message. The close box posts B_QUIT_REQUESTED to the window;
// Escape does not.
// The first Show starts the thread; Quit deletes the window (called from
// another thread it returns at once, and the window's thread ends it).
class BWindow : public BLooper {
public:
	BWindow(BRect frame, const char* title, window_type type, uint32 flags,
	        uint32 workspace = B_CURRENT_WORKSPACE);
	BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
	        uint32 workspace = B_CURRENT_WORKSPACE);
	virtual ~BWindow();

	virtual void Quit() override;
	virtual bool QuitRequested() override;
	virtual void DispatchMessage(BMessage* message, BHandler* handler) override;
	virtual void MessageReceived(BMessage* message) override;
	virtual void FrameResized(float newWidth, float newHeight);
	virtual void FrameMoved(BPoint newPosition);
	virtual void WindowActivated(bool active);

	virtual void Show();
	virtual void Hide();
	bool IsHidden() const;
	void Activate(bool active = true);
	bool IsActive() const;

	// Frame is the content area in screen coordinates; Bounds the same at
	// (0, 0).
	BRect Bounds() const;
	BRect Frame() const;
	void MoveTo(BPoint where);
	void MoveTo(float x, float y);
	void MoveBy(float dx, float dy);
	void ResizeTo(float width, float height);
	void ResizeBy(float dx, float dy);
	void SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight);
	void GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight, float* maxHeight) const;

	void SetTitle(const char* title);
	const char* Title() const;
	window_type Type() const;
	window_look Look() const;
	window_feel Feel() const;
	uint32 Flags() const;
	uint32 Workspaces() const;

	// Views: the window owns those added until they are removed.
	void AddChild(BView* child, BView* before = NULL);
	bool RemoveChild(BView* child);
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* FindView(const char* name) const;
	// The view an input event with token names, or NULL when it has gone.
	BView* FindView(int32 viewToken) const;

	// The button Enter invokes. Not owned; a button clears it when it is
	// removed from the window.
	void SetDefaultButton(BButton* button);
	BButton* DefaultButton() const;
	BView* CurrentFocus() const;

	// A key with these modifiers that no control takes posts a copy of
	// message to the window. The window owns message. Escape never closes a
	// window; a dialog answers it with AddShortcut(B_ESCAPE, 0, ...).
	void AddShortcut(uint32 key, uint32 modifiers, BMessage* message);
	void RemoveShortcut(uint32 key, uint32 modifiers);
	bool HasShortcut(uint32 key, uint32 modifiers);

	// Asks the desktop to draw the user's attention to the window (the task
	// bar entry flashes) until it is called with false.
	void SetUrgent(bool urgent);
	bool IsUrgent() const;
	// The icon the desktop shows for every window from now on (task bar,
	// switcher): a B_RGBA32 picture, copied, scaled to 48, 32 and 16 pixels.
	static void SetDefaultIcon(const BBitmap* icon);

	// Pending redraws of this window are done before it returns.
	void UpdateIfNeeded();

	void ConvertToScreen(BPoint* point) const;
	BPoint ConvertToScreen(BPoint point) const;
	void ConvertFromScreen(BPoint* point) const;
	BPoint ConvertFromScreen(BPoint point) const;

	struct Private;

protected:
	virtual void DispatchStarting() override;
	virtual void DispatchEnded() override;

private:
	friend struct Private;
	friend class BView;
	void _Init(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
	        uint32 workspace);
	void _DispatchToView(BMessage* message, BView* view);

	std::unique_ptr<Private> internal;
};

#endif // CHIRPA_INTERFACE_WINDOW_H

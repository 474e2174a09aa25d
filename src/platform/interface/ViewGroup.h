#ifndef CHIRPA_INTERFACE_VIEWGROUP_H
#define CHIRPA_INTERFACE_VIEWGROUP_H

// Layer-private: the FLTK side of a BView, for the interface kit's own
// files (controls included). The program's half never includes it.

#include <functional>
#include <vector>

#include <FL/Fl_Group.H>

#include <SupportDefs.h>

class BBitmap;
class BMessage;
class BView;
class Fl_RGB_Image;

namespace BPrivate {

// Every BView has one: a group in window coordinates that fills its
// background with the view colour, calls the view's Draw, then draws its
// FLTK children (the FLTK widgets of a control, the groups of child views).
// The layer keeps its geometry in step with the view's frame; FLTK's own
// proportional resizing is not used.
class ViewGroup : public Fl_Group {
public:
	explicit ViewGroup(BView* view);
	~ViewGroup() override;

	BView* View() const;

	// Adds an FLTK widget of a control (created with Fl_Group::current(NULL)
	// under the GUI lock); the group owns and deletes it. A filling widget
	// always covers the whole group; others keep their offset from the
	// group's left-top and are placed by the layout function.
	void AddWidget(Fl_Widget* widget, bool fill = true);
	// Called under the GUI lock after the group got a new position or size.
	void SetLayout(std::function<void(ViewGroup& group)> layout);
	// The widget that gets the keyboard focus when the view is made focus
	// (the group itself by default).
	void SetFocusWidget(Fl_Widget* widget);
	Fl_Widget* FocusWidget() const;
	// Whether mouse and key events that no FLTK child takes become the view's
	// MouseDown/KeyDown (posted to the window's thread). On by default.
	void SetForwardsInput(bool forwards);

	void draw() override;
	int handle(int event) override;
	void resize(int x, int y, int w, int h) override;

	// Moves and sizes the group and the widgets it holds without laying out
	// child views (the layer does that by the resizing modes).
	void Place(int x, int y, int w, int h);

private:
	BView* view; // not owned; the view owns this group
	std::function<void(ViewGroup&)> layout;
	std::vector<Fl_Widget*> fillers; // not owned; children that fill the group
	Fl_Widget* focusWidget; // not owned; a child or the group itself
	bool forwardsInput;
};

// The token of the window the view is attached to, or -1. FLTK callbacks
// (on the main thread, under the GUI lock) post to the window with it:
// BPrivate::PostToLooper(WindowToken(view), message), never by pointer.
int32 WindowToken(const BView* view);

// Posts message to the view's window as input for that view: the window's
// thread finds the view by its token ("_view" int32 field) and hands the
// message to it (MessageReceived of the view), or drops it when the view
// has gone.
status_t PostToView(const BView* view, BMessage* message);

// What FLTK draws for a bitmap (kept by the bitmap; under the GUI lock).
Fl_RGB_Image* BitmapImage(const BBitmap* bitmap);
// A new B_RGBA32 bitmap with the pixels of a decoded image (gray, gray and
// alpha, RGB or RGBA), or NULL; the caller owns it.
BBitmap* BitmapFromImage(const Fl_RGB_Image& image);

// The bytes a key press stands for in KeyDown (B_ENTER, B_LEFT_ARROW…, or
// the typed UTF-8 text), from FLTK's current event; 0 when there are none.
int32 KeyBytesFromEvent(char* bytes, int32 size);

} // namespace BPrivate

#endif // CHIRPA_INTERFACE_VIEWGROUP_H

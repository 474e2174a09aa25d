#ifndef CHIRPA_INTERFACE_TEXTVIEWPRIVATE_H
#define CHIRPA_INTERFACE_TEXTVIEWPRIVATE_H

// Kit-private: the state behind a BTextView and the widget that shows its
// text, a single line or a scrolling editor. Guarded by the GUI lock.

#include <climits>
#include <functional>
#include <memory>
#include <string>

#include <FL/Enumerations.H>

#include <Rect.h>
#include <TextView.h>

class Fl_Widget;

namespace BPrivate {
class TextBackend;
class ViewGroup;
} // namespace BPrivate

struct BTextView::Private {
	explicit Private(BTextView* view)
	    : view(view)
	{
	}

	BTextView* view; // not owned; the view this belongs to
	std::unique_ptr<BPrivate::TextBackend> backend;
	mutable std::string text;
	BRect textRect;
	int32 maxBytes = INT32_MAX;
	bool editable = true;
	bool selectable = true;
	bool hidden = false;
	bool wrap = true;
	// Set by the text control that holds a single-line view.
	std::function<void()> enterPressed;
	std::function<void()> modified;
	float notifiedContent = -1;
	float notifiedVisible = -1;
	float notifiedOffset = -1;

	int32 Length() const;
	// Gives the bytes from offset to offset + length the colours of runs.
	void ApplyRuns(int32 offset, int32 length, const text_run_array* runs);
	// The bytes that may still be added when replacedBytes are replaced.
	int32 Room(int32 replacedBytes) const { return maxBytes - (Length() - replacedBytes); }
	// Tells the scroll bar when the text's height, the visible part or the
	// offset changed.
	void CheckScroll();
};


namespace BPrivate {

// What a text view asks of the widget that shows its text. Offsets and
// lengths count bytes of UTF-8; every call is made with the GUI lock held.
class TextBackend {
public:
	explicit TextBackend(BTextView::Private* owner)
	    : owner(owner)
	{
	}
	virtual ~TextBackend() = default;

	// Owned by the view's group.
	virtual Fl_Widget* Widget() const = 0;
	virtual int32 Length() const = 0;
	virtual std::string Text() const = 0;
	// Replaces the whole text; the caret goes where a reader expects it.
	virtual void SetText(const std::string& text) = 0;
	// Replaces bytes start to end (offsets already clamped) by piece.
	virtual void Replace(int32 start, int32 end, const std::string& piece) = 0;
	virtual void Select(int32 start, int32 end) = 0;
	virtual void GetSelection(int* start, int* end) const = 0;
	virtual void SetEditable(bool editable) = 0;
	virtual void SetStyle(Fl_Font face, Fl_Fontsize size, Fl_Color ink) = 0;
	// Draws bytes start to end in ink; a backend with one colour ignores it.
	virtual void Colour(int32 start, int32 end, Fl_Color ink) { }

	virtual void Unselect() { }
	virtual void SetWrap(bool wrap) { }
	virtual void Place(ViewGroup& group) { }
	virtual void SetHidden(bool hidden) { }
	// Overwrites the text the widget holds, for a view about to go.
	virtual void Wipe() { }
	virtual void ScrollToOffset(int32 offset) { }
	virtual int32 CountLines() const { return 1; }

	// Scrolling; a backend that does not scroll shows all of its view.
	virtual float ContentHeight() const;
	virtual float VisibleHeight() const;
	virtual float ContentOffset() const { return 0; }
	virtual void ScrollContentTo(float offset) { }
	virtual float LineStep() const { return 16; }

protected:
	BTextView::Private* owner; // not owned; outlives the backend
};


// Overwrites every byte text holds or has room for, and empties it.
void WipeText(std::string& text);
// Whether an FLTK event may insert text (typing, pasting).
bool InsertsText(int event);
// Cuts the text that FLTK is about to insert so that the result stays within
// room bytes.
void LimitEventText(int room);


// A single line over an Fl_Input: Enter and changes go to the owner's hooks.
std::unique_ptr<TextBackend> MakeLineBackend(BTextView::Private* owner);
// Several lines over an Fl_Text_Editor, words wrapped at the text rectangle.
std::unique_ptr<TextBackend> MakeEditorBackend(BTextView::Private* owner);

} // namespace BPrivate

#endif // CHIRPA_INTERFACE_TEXTVIEWPRIVATE_H

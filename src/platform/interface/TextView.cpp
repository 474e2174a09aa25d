/*
 * Puts the text view's calls through to a TextBackend, a multi-line editor or a single-line field
 * depending on which constructor ran. The backend holds the text; internal->text is a cache that
 * Text() refills so that it can hand out a C string. Offsets are clamped and inserted text is cut
 * to the byte limit here, so a backend's Replace and Select get ranges that lie within the text.
 * Changes to text and selection are made under the GUI lock and end by noting the damage.
 * Scrolling goes the other way too: CheckScroll compares the backend's measures with the last ones
 * reported and tells the view when they differ.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include <FL/Fl.H>

#include <OS.h>
#include <TextView.h>

#include "ControlLook.h"
#include "GuiLock.h"
#include "TextViewPrivate.h"
#include "ViewGroup.h"

namespace BPrivate {

void
WipeText(std::string& text)
{
	// Capacity rather than size, because an earlier, longer text may have left bytes behind the
	// present end. The overwrite comes before clear(), after which the length would no longer tell
	// what was held.
	WipeMemory(text.data(), text.capacity());
	text.clear();
}


bool
InsertsText(int event)
{
	return event == FL_KEYBOARD || event == FL_PASTE;
}


void
LimitEventText(int room)
{
	if (Fl::e_text == nullptr || Fl::e_length <= 0)
		return;
	// Room is negative when the text is already over its limit, and counts as zero then. Only the
	// event's length is lowered; the buffer belongs to FLTK and stays as it is.
	size_t allowed = Utf8Prefix(
	        Fl::e_text, static_cast<size_t>(Fl::e_length), static_cast<size_t>(std::max(0, room)));
	Fl::e_length = static_cast<int>(allowed);
}


float
TextBackend::ContentHeight() const
{
	// The bounds include both edges, so a view with bounds from 0 to 21 has a Height() of 21 and
	// shows 22 pixels. VisibleHeight gives the same number, which leaves nothing to scroll.
	return owner->view->Bounds().Height() + 1;
}


float
TextBackend::VisibleHeight() const
{
	return owner->view->Bounds().Height() + 1;
}

} // namespace BPrivate


int32
BTextView::Private::Length() const
{
	return backend->Length();
}


void
BTextView::Private::ApplyRuns(int32 offset, int32 length, const text_run_array* runs)
{
	if (runs == nullptr || length <= 0)
		return;
	for (int32 i = 0; i < runs->count; i++) {
		// Run offsets count from the start of the inserted piece. For a piece of 10 bytes with
		// runs at 0 and 4, the first colours bytes 0 to 4 and the second 4 to 10, both shifted by
		// offset.
		int32 start = std::clamp(runs->runs[i].offset, 0, length);
		// A run ends where the next begins, the last one at the end of the piece. Clamping to
		// start turns runs that are out of order into empty ranges, which are skipped, instead of
		// negative ones.
		int32 end = i + 1 < runs->count ? std::clamp(runs->runs[i + 1].offset, start, length)
		                                : length;
		if (end > start)
			backend->Colour(offset + start, offset + end, BPrivate::ToFlColor(runs->runs[i].color));
	}
}


void
BTextView::Private::CheckScroll()
{
	float content = view->ContentHeight();
	float visible = view->VisibleHeight();
	float offset = view->ContentOffset();
	if (content == notifiedContent && visible == notifiedVisible && offset == notifiedOffset)
		return;
	// Recorded before the call, so that a check made from inside ScrollStateChanged compares with
	// the new values and does not report them again.
	notifiedContent = content;
	notifiedVisible = visible;
	notifiedOffset = offset;
	view->ScrollStateChanged();
}


BTextView::BTextView(
        BRect frame, const char* name, BRect textRect, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags)
    , internal(std::make_unique<Private>(this))
{
	SetViewColor(255, 255, 255);
	SetLowColor(255, 255, 255);
	BPrivate::GuiLock lock;
	internal->textRect = textRect;
	// FLTK adds each new widget to the current group. With none current, the backend's widget ends
	// up in this view's group alone, through AddWidget.
	Fl_Group::current(nullptr);
	internal->backend = BPrivate::MakeEditorBackend(internal.get());
	Group()->AddWidget(internal->backend->Widget(), false);
	Group()->SetFocusWidget(internal->backend->Widget());
	Group()->SetForwardsInput(false);
	BPrivate::TextBackend* backend = internal->backend.get();
	Group()->SetLayout([backend](BPrivate::ViewGroup& group) { backend->Place(group); });
	// Placed once directly, so that the widget has its rectangle now and not just after a later
	// layout.
	backend->Place(*Group());
}


// The private SingleLine tag keeps this constructor for friends; BTextControl is the one meant. It
// sets no text rectangle and no layout function, unlike the multi-line one.
BTextView::BTextView(BRect frame, const char* name, uint32 resizingMode, uint32 flags, SingleLine)
    : BView(frame, name, resizingMode, flags)
    , internal(std::make_unique<Private>(this))
{
	SetViewColor(255, 255, 255);
	SetLowColor(255, 255, 255);
	BPrivate::GuiLock lock;
	Fl_Group::current(nullptr);
	internal->backend = BPrivate::MakeLineBackend(internal.get());
	Group()->AddWidget(internal->backend->Widget());
	Group()->SetFocusWidget(internal->backend->Widget());
	Group()->SetForwardsInput(false);
}


void
BTextView::SetLineHooks(std::function<void()> enterPressed, std::function<void()> modified)
{
	BPrivate::GuiLock lock;
	internal->enterPressed = std::move(enterPressed);
	internal->modified = std::move(modified);
}


BTextView::~BTextView()
{
	BPrivate::GuiLock lock;
	// The widget and the cache may hold a password; their blocks go back to
	// the allocator as they are.
	BPrivate::WipeText(internal->text);
	// Wiping must come before the reset, since the backend is the way to the widget's text. The
	// widget itself belongs to the view's group and outlasts the backend.
	internal->backend->Wipe();
	internal->backend.reset();
}


void
BTextView::SetText(const char* text, const text_run_array* runs)
{
	SetText(text, text != nullptr ? static_cast<int32>(strlen(text)) : 0, runs);
}


void
BTextView::SetText(const char* text, int32 length, const text_run_array* runs)
{
	BPrivate::GuiLock lock;
	std::string value;
	if (text != nullptr && length > 0) {
		// The text ends at the first null byte or at length, whichever comes first, and is then
		// cut to the limit. With a limit of 4, "abcé" (five bytes, the last two one character)
		// becomes "abc". A null text or a length of zero or less empties the view.
		size_t kept = BPrivate::Utf8Prefix(text, strnlen(text, static_cast<size_t>(length)),
		        static_cast<size_t>(internal->maxBytes));
		value.assign(text, kept);
	}
	internal->backend->SetText(value);
	internal->ApplyRuns(0, static_cast<int32>(value.size()), runs);
	// The local copy would otherwise leave hidden text in freed memory.
	if (internal->hidden)
		BPrivate::WipeText(value);
	BPrivate::NoteDamage();
}


const char*
BTextView::Text() const
{
	// The pointer returned leads into the cache, so it is good until the next call of Text(),
	// which SetMaxBytes also makes when it shortens the text.
	BPrivate::GuiLock lock;
	std::string current = internal->backend->Text();
	if (internal->hidden) {
		// Swapped in, not copied, and the text it replaces wiped.
		BPrivate::WipeText(internal->text);
		internal->text.swap(current);
		BPrivate::WipeText(current);
	} else {
		internal->text = std::move(current);
	}
	return internal->text.c_str();
}


int32
BTextView::TextLength() const
{
	BPrivate::GuiLock lock;
	return internal->Length();
}


void
BTextView::Insert(const char* text, const text_run_array* runs)
{
	Insert(text, text != nullptr ? static_cast<int32>(strlen(text)) : 0, runs);
}


void
BTextView::Insert(const char* text, int32 length, const text_run_array* runs)
{
	BPrivate::GuiLock lock;
	int32 offset = TextLength();
	// The selection is deleted before the insertion so that its bytes count as free room: in a
	// full view limited to 10 bytes, replacing 4 selected bytes leaves room for 4. With an empty
	// selection, start is the caret.
	if (internal->editable) {
		int32 start = 0;
		int32 end = 0;
		GetSelection(&start, &end);
		if (end > start)
			Delete(start, end);
		offset = start;
	}
	Insert(offset, text, length, runs);
}


void
BTextView::Insert(int32 offset, const char* text, int32 length, const text_run_array* runs)
{
	BPrivate::GuiLock lock;
	if (text == nullptr || length <= 0)
		return;
	// Room(0) because nothing is replaced here. It can be negative, hence the floor of zero; a
	// full view takes nothing and reports nothing.
	size_t kept = BPrivate::Utf8Prefix(text, strnlen(text, static_cast<size_t>(length)),
	        static_cast<size_t>(std::max(0, internal->Room(0))));
	if (kept == 0)
		return;
	offset = std::clamp(offset, 0, internal->Length());
	internal->backend->Replace(offset, offset, std::string(text, kept));
	// Colours cover the bytes that were kept, not the length asked for.
	internal->ApplyRuns(offset, static_cast<int32>(kept), runs);
	BPrivate::NoteDamage();
}


void
BTextView::Delete(int32 startOffset, int32 endOffset)
{
	BPrivate::GuiLock lock;
	int32 length = internal->Length();
	startOffset = std::clamp(startOffset, 0, length);
	// Clamped against the new start, so a reversed range becomes empty and deletes nothing. Select
	// does the same and leaves an empty selection at start.
	endOffset = std::clamp(endOffset, startOffset, length);
	if (startOffset == endOffset)
		return;
	internal->backend->Replace(startOffset, endOffset, std::string());
	BPrivate::NoteDamage();
}


void
BTextView::Select(int32 startOffset, int32 endOffset)
{
	BPrivate::GuiLock lock;
	int32 length = internal->Length();
	startOffset = std::clamp(startOffset, 0, length);
	endOffset = std::clamp(endOffset, startOffset, length);
	internal->backend->Select(startOffset, endOffset);
	BPrivate::NoteDamage();
}


void
BTextView::SelectAll()
{
	Select(0, TextLength());
}


void
BTextView::GetSelection(int32* startOffset, int32* endOffset) const
{
	BPrivate::GuiLock lock;
	int start = 0;
	int end = 0;
	internal->backend->GetSelection(&start, &end);
	// Either pointer may be null when the caller wants just one end.
	if (startOffset != nullptr)
		*startOffset = start;
	if (endOffset != nullptr)
		*endOffset = end;
}


void
BTextView::MakeEditable(bool editable)
{
	BPrivate::GuiLock lock;
	// The flag also steers Insert, which appends at the end when the view is not editable.
	internal->editable = editable;
	internal->backend->SetEditable(editable);
	Invalidate();
}


bool
BTextView::IsEditable() const
{
	return internal->editable;
}


void
BTextView::MakeSelectable(bool selectable)
{
	BPrivate::GuiLock lock;
	internal->selectable = selectable;
	internal->backend->Widget()->visible_focus(selectable ? 1 : 0);
	// A selection made earlier would otherwise stay on show in a view that no longer allows one.
	if (!selectable)
		internal->backend->Unselect();
	Invalidate();
}


bool
BTextView::IsSelectable() const
{
	return internal->selectable;
}


void
BTextView::SetWordWrap(bool wrap)
{
	BPrivate::GuiLock lock;
	internal->wrap = wrap;
	internal->backend->SetWrap(wrap);
	Invalidate();
}


bool
BTextView::DoesWordWrap() const
{
	return internal->wrap;
}


void
BTextView::SetTextRect(BRect rect)
{
	BPrivate::GuiLock lock;
	internal->textRect = rect;
	internal->backend->Place(*Group());
	Invalidate();
}


BRect
BTextView::TextRect() const
{
	return internal->textRect;
}


void
BTextView::SetMaxBytes(int32 max)
{
	BPrivate::GuiLock lock;
	// A negative limit counts as zero, which empties the view below.
	internal->maxBytes = std::max(0, max);
	// Text already longer than the new limit is cut to it.
	if (internal->Length() > internal->maxBytes) {
		std::string text = Text();
		size_t kept = BPrivate::Utf8Prefix(
		        text.data(), text.size(), static_cast<size_t>(internal->maxBytes));
		Delete(static_cast<int32>(kept), internal->Length());
	}
}


int32
BTextView::MaxBytes() const
{
	return internal->maxBytes;
}


void
BTextView::HideTyping(bool enabled)
{
	BPrivate::GuiLock lock;
	// The flag also makes Text() and SetText() wipe the copies they leave behind.
	internal->hidden = enabled;
	internal->backend->SetHidden(enabled);
}


bool
BTextView::IsTypingHidden() const
{
	return internal->hidden;
}


void
BTextView::ScrollToOffset(int32 offset)
{
	BPrivate::GuiLock lock;
	internal->backend->ScrollToOffset(std::clamp(offset, 0, internal->Length()));
}


void
BTextView::ScrollToSelection()
{
	int32 start = 0;
	int32 end = 0;
	GetSelection(&start, &end);
	ScrollToOffset(start);
}


int32
BTextView::CountLines() const
{
	BPrivate::GuiLock lock;
	return internal->backend->CountLines();
}


void
BTextView::MakeFocus(bool focus)
{
	BView::MakeFocus(focus);
}


void
BTextView::SetFont(const BFont* font, uint32 mask)
{
	SetFontAndColor(font, mask, nullptr);
}


void
BTextView::SetFontAndColor(const BFont* font, uint32 mask, const rgb_color* color)
{
	BPrivate::GuiLock lock;
	// Called on BView by name: the plain virtual call would land in BTextView::SetFont, which
	// comes back here without end. A null font leaves the view's font alone and just applies the
	// colour.
	if (font != nullptr)
		BView::SetFont(font, mask);
	BFont current;
	GetFont(&current);
	// Read back from the view, so that attributes outside the mask keep their old values. Of the
	// font, the widget gets fixed or control face, bold or not, and the size in whole pixels;
	// other families appear in the control font.
	Fl_Font face = current.Family() == BFont::kFixed ? FL_COURIER : BPrivate::kControlFont;
	if (current.Face() & B_BOLD_FACE)
		face += FL_BOLD;
	Fl_Fontsize size = static_cast<Fl_Fontsize>(current.Size());
	// No colour means black, so a plain SetFont also sets the ink back to black.
	Fl_Color ink = color != nullptr ? BPrivate::ToFlColor(*color) : FL_BLACK;
	internal->backend->SetStyle(face, size, ink);
	Invalidate();
}


float
BTextView::ContentHeight() const
{
	return internal->backend->ContentHeight();
}


float
BTextView::VisibleHeight() const
{
	return internal->backend->VisibleHeight();
}


float
BTextView::ContentOffset() const
{
	return internal->backend->ContentOffset();
}


void
BTextView::ScrollContentTo(float offset)
{
	BPrivate::GuiLock lock;
	internal->backend->ScrollContentTo(offset);
}


float
BTextView::LineStep() const
{
	return internal->backend->LineStep();
}

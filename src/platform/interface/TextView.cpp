#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>

#include <TextView.h>

#include <ControlLook.h>
#include <GuiLock.h>
#include <ViewGroup.h>

namespace {

bool
InsertsText(int event)
{
	return event == FL_KEYBOARD || event == FL_PASTE;
}


// Cuts the text that FLTK is about to insert so that the result stays within
// room bytes.
void
LimitEventText(int room)
{
	if (Fl::e_text == nullptr || Fl::e_length <= 0)
		return;
	size_t allowed = BPrivate::Utf8Prefix(
	        Fl::e_text, static_cast<size_t>(Fl::e_length), static_cast<size_t>(std::max(0, room)));
	Fl::e_length = static_cast<int>(allowed);
}

} // namespace


struct BTextView::Private {
	class LineInput;
	class Editor;

	explicit Private(BTextView* view)
	    : view(view)
	{
	}

	BTextView* view;
	LineInput* line = nullptr; // owned by the view's group
	Editor* editor = nullptr; // owned by the view's group
	std::unique_ptr<Fl_Text_Buffer> buffer;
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
	int32 Room(int32 replacedBytes) const { return maxBytes - (Length() - replacedBytes); }
	void PlaceEditor(BPrivate::ViewGroup& group);
	void CheckScroll();
};


class BTextView::Private::LineInput : public Fl_Input {
public:
	explicit LineInput(Private* owner)
	    : Fl_Input(0, 0, 1, 1)
	    , owner(owner)
	{
	}


	int handle(int event) override
	{
		if (event == FL_KEYBOARD
		        && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
			if (owner->enterPressed)
				owner->enterPressed();
			return 1;
		}
		if (!InsertsText(event))
			return Fl_Input::handle(event);
		int replaced = std::abs(position() - mark());
		LimitEventText(owner->Room(replaced));
		std::string before(value(), static_cast<size_t>(size()));
		int oldPosition = position();
		int oldMark = mark();
		int result = Fl_Input::handle(event);
		if (size() > owner->maxBytes) {
			// A path that inserted more than the event said (a compose sequence).
			value(before.data(), static_cast<int>(before.size()));
			position(oldPosition, oldMark);
		}
		return result;
	}

private:
	Private* owner; // not owned; lives as long as the widget's view
};


class BTextView::Private::Editor : public Fl_Text_Editor {
public:
	explicit Editor(Private* owner)
	    : Fl_Text_Editor(0, 0, 1, 1)
	    , owner(owner)
	{
	}


	void draw() override
	{
		color(BPrivate::ToFlColor(owner->view->ViewColor()));
		Fl_Text_Editor::draw();
		// The display counts its lines again as it draws; the bar beside it
		// (drawn after it) follows.
		owner->CheckScroll();
	}


	int handle(int event) override
	{
		int result = 0;
		if (!owner->selectable && event != FL_MOUSEWHEEL && event != FL_ENTER && event != FL_MOVE
		        && event != FL_LEAVE) {
			return 0;
		}
		if (!owner->editable) {
			if (event != FL_PASTE && event != FL_DND_ENTER && event != FL_DND_DRAG
			        && event != FL_DND_RELEASE) {
				result = Fl_Text_Display::handle(event);
			}
		} else if (InsertsText(event)) {
			int start = 0;
			int end = 0;
			int replaced = buffer()->selection_position(&start, &end) ? end - start : 0;
			LimitEventText(owner->Room(replaced));
			result = Fl_Text_Editor::handle(event);
			int excess = buffer()->length() - owner->maxBytes;
			if (excess > 0) {
				int cut = insert_position();
				buffer()->remove(std::max(0, cut - excess), cut);
			}
		} else {
			result = Fl_Text_Editor::handle(event);
		}
		owner->CheckScroll();
		return result;
	}

	int TopLine() const { return mTopLineNum; }
	int BufferLines() const { return mNBufferLines; }
	int VisibleLines() const { return mNVisibleLines; }
	int LineHeight() const { return mMaxsize > 0 ? mMaxsize : textsize() + 2; }

private:
	Private* owner; // not owned; lives as long as the widget's view
};


int32
BTextView::Private::Length() const
{
	if (line != nullptr)
		return line->size();
	return buffer->length();
}


void
BTextView::Private::PlaceEditor(BPrivate::ViewGroup& group)
{
	int left = static_cast<int>(textRect.left);
	int top = static_cast<int>(textRect.top);
	int right = std::min(static_cast<int>(textRect.right), group.w() - 1);
	int width = std::max(1, right - left + 1);
	int height = std::max(1, group.h() - top);
	editor->resize(group.x() + left, group.y() + top, width, height);
	CheckScroll();
}


void
BTextView::Private::CheckScroll()
{
	float content = view->ContentHeight();
	float visible = view->VisibleHeight();
	float offset = view->ContentOffset();
	if (content == notifiedContent && visible == notifiedVisible && offset == notifiedOffset)
		return;
	notifiedContent = content;
	notifiedVisible = visible;
	notifiedOffset = offset;
	view->ScrollStateChanged();
}


static void
LineChanged(Fl_Widget* widget, void* data)
{
	BTextView::Private* owner = static_cast<BTextView::Private*>(data);
	if (owner->modified)
		owner->modified();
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
	internal->buffer = std::make_unique<Fl_Text_Buffer>();
	Fl_Group::current(nullptr);
	Private::Editor* editor = new Private::Editor(internal.get());
	editor->end();
	internal->editor = editor;
	editor->buffer(internal->buffer.get());
	editor->box(FL_FLAT_BOX);
	editor->textfont(BPrivate::kControlFont);
	editor->textsize(BPrivate::kControlFontSize);
	editor->textcolor(FL_BLACK);
	editor->cursor_color(FL_BLACK);
	editor->selection_color(fl_rgb_color(180, 200, 230));
	// The scroll view around the view draws the bar; the editor's own stays
	// zero pixels wide, so the text uses the whole text rectangle.
	editor->scrollbar_width(0);
	editor->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
	Group()->AddWidget(editor, false);
	Group()->SetFocusWidget(editor);
	Group()->SetForwardsInput(false);
	Private* owner = internal.get();
	Group()->SetLayout([owner](BPrivate::ViewGroup& group) { owner->PlaceEditor(group); });
	internal->PlaceEditor(*Group());
}


BTextView::BTextView(BRect frame, const char* name, uint32 resizingMode, uint32 flags, SingleLine)
    : BView(frame, name, resizingMode, flags)
    , internal(std::make_unique<Private>(this))
{
	SetViewColor(255, 255, 255);
	SetLowColor(255, 255, 255);
	BPrivate::GuiLock lock;
	Fl_Group::current(nullptr);
	Private::LineInput* input = new Private::LineInput(internal.get());
	internal->line = input;
	input->box(FL_DOWN_BOX);
	input->color(FL_WHITE);
	input->textfont(BPrivate::kControlFont);
	input->textsize(BPrivate::kControlFontSize);
	input->textcolor(FL_BLACK);
	input->cursor_color(FL_BLACK);
	input->selection_color(fl_rgb_color(180, 200, 230));
	input->maximum_size(INT_MAX);
	input->when(FL_WHEN_CHANGED);
	input->callback(&LineChanged, internal.get());
	Group()->AddWidget(input);
	Group()->SetFocusWidget(input);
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
	// The editor goes with the view's group, after this: let go of the buffer first.
	if (internal->editor != nullptr)
		internal->editor->buffer(nullptr);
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
		size_t kept = BPrivate::Utf8Prefix(text, strnlen(text, static_cast<size_t>(length)),
		        static_cast<size_t>(internal->maxBytes));
		value.assign(text, kept);
	}
	if (internal->line != nullptr) {
		internal->line->value(value.data(), static_cast<int>(value.size()));
		internal->line->position(static_cast<int>(value.size()));
		internal->line->redraw();
	} else {
		internal->buffer->text(value.c_str());
		internal->editor->insert_position(0);
		internal->editor->redraw();
		internal->CheckScroll();
	}
	BPrivate::NoteDamage();
}


const char*
BTextView::Text() const
{
	BPrivate::GuiLock lock;
	if (internal->line != nullptr) {
		internal->text.assign(internal->line->value(), static_cast<size_t>(internal->line->size()));
	} else {
		char* copy = internal->buffer->text();
		internal->text = copy != nullptr ? copy : "";
		free(copy);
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
	size_t kept = BPrivate::Utf8Prefix(text, strnlen(text, static_cast<size_t>(length)),
	        static_cast<size_t>(std::max(0, internal->Room(0))));
	if (kept == 0)
		return;
	std::string piece(text, kept);
	offset = std::clamp(offset, 0, internal->Length());
	if (internal->line != nullptr) {
		internal->line->replace(offset, offset, piece.data(), static_cast<int>(piece.size()));
		internal->line->redraw();
	} else {
		internal->buffer->insert(offset, piece.c_str());
		internal->editor->redraw();
		internal->CheckScroll();
	}
	BPrivate::NoteDamage();
}


void
BTextView::Delete(int32 startOffset, int32 endOffset)
{
	BPrivate::GuiLock lock;
	int32 length = internal->Length();
	startOffset = std::clamp(startOffset, 0, length);
	endOffset = std::clamp(endOffset, startOffset, length);
	if (startOffset == endOffset)
		return;
	if (internal->line != nullptr) {
		internal->line->replace(startOffset, endOffset, nullptr, 0);
		internal->line->redraw();
	} else {
		internal->buffer->remove(startOffset, endOffset);
		internal->editor->redraw();
		internal->CheckScroll();
	}
	BPrivate::NoteDamage();
}


void
BTextView::Select(int32 startOffset, int32 endOffset)
{
	BPrivate::GuiLock lock;
	int32 length = internal->Length();
	startOffset = std::clamp(startOffset, 0, length);
	endOffset = std::clamp(endOffset, startOffset, length);
	if (internal->line != nullptr) {
		internal->line->position(endOffset, startOffset);
		internal->line->redraw();
	} else {
		if (startOffset == endOffset)
			internal->buffer->unselect();
		else
			internal->buffer->select(startOffset, endOffset);
		internal->editor->insert_position(endOffset);
		internal->editor->redraw();
	}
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
	if (internal->line != nullptr) {
		start = std::min(internal->line->position(), internal->line->mark());
		end = std::max(internal->line->position(), internal->line->mark());
	} else if (!internal->buffer->selection_position(&start, &end)) {
		start = end = internal->editor->insert_position();
	}
	if (startOffset != nullptr)
		*startOffset = start;
	if (endOffset != nullptr)
		*endOffset = end;
}


void
BTextView::MakeEditable(bool editable)
{
	BPrivate::GuiLock lock;
	internal->editable = editable;
	if (internal->line != nullptr) {
		internal->line->readonly(editable ? 0 : 1);
	} else if (editable) {
		internal->editor->show_cursor();
	} else {
		internal->editor->hide_cursor();
	}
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
	Fl_Widget* widget = internal->line != nullptr ? static_cast<Fl_Widget*>(internal->line)
	                                              : static_cast<Fl_Widget*>(internal->editor);
	widget->visible_focus(selectable ? 1 : 0);
	if (!selectable && internal->buffer)
		internal->buffer->unselect();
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
	if (internal->editor != nullptr) {
		internal->editor->wrap_mode(
		        wrap ? Fl_Text_Display::WRAP_AT_BOUNDS : Fl_Text_Display::WRAP_NONE, 0);
		internal->CheckScroll();
	}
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
	if (internal->editor != nullptr)
		internal->PlaceEditor(*Group());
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
	internal->hidden = enabled;
	if (internal->line != nullptr) {
		internal->line->input_type(enabled ? FL_SECRET_INPUT : FL_NORMAL_INPUT);
		internal->line->redraw();
		BPrivate::NoteDamage();
	}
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
	if (internal->editor == nullptr)
		return;
	offset = std::clamp(offset, 0, internal->Length());
	internal->editor->insert_position(offset);
	internal->editor->show_insert_position();
	internal->editor->redraw();
	internal->CheckScroll();
	BPrivate::NoteDamage();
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
	if (internal->line != nullptr)
		return 1;
	return internal->editor->count_lines(0, internal->buffer->length(), true) + 1;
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
	if (font != nullptr)
		BView::SetFont(font, mask);
	BFont current;
	GetFont(&current);
	Fl_Font face = current.Family() == BFont::kFixed ? FL_COURIER : BPrivate::kControlFont;
	if (current.Face() & B_BOLD_FACE)
		face += FL_BOLD;
	Fl_Fontsize size = static_cast<Fl_Fontsize>(current.Size());
	Fl_Color ink = color != nullptr ? BPrivate::ToFlColor(*color) : FL_BLACK;
	if (internal->line != nullptr) {
		internal->line->textfont(face);
		internal->line->textsize(size);
		internal->line->textcolor(ink);
	} else {
		internal->editor->textfont(face);
		internal->editor->textsize(size);
		internal->editor->textcolor(ink);
		internal->PlaceEditor(*Group());
	}
	Invalidate();
}


float
BTextView::ContentHeight() const
{
	if (internal->editor == nullptr)
		return Bounds().Height() + 1;
	const Private::Editor* editor = internal->editor;
	// FLTK lets the last line scroll one line above the bottom, as its own bar does.
	return static_cast<float>((editor->BufferLines() + 2) * editor->LineHeight());
}


float
BTextView::VisibleHeight() const
{
	if (internal->editor == nullptr)
		return Bounds().Height() + 1;
	const Private::Editor* editor = internal->editor;
	return static_cast<float>(std::max(1, editor->VisibleLines()) * editor->LineHeight());
}


float
BTextView::ContentOffset() const
{
	if (internal->editor == nullptr)
		return 0;
	const Private::Editor* editor = internal->editor;
	return static_cast<float>((std::max(1, editor->TopLine()) - 1) * editor->LineHeight());
}


void
BTextView::ScrollContentTo(float offset)
{
	BPrivate::GuiLock lock;
	if (internal->editor == nullptr)
		return;
	int line = static_cast<int>(offset / internal->editor->LineHeight() + 0.5f) + 1;
	internal->editor->scroll(std::max(1, line), 0);
	internal->CheckScroll();
	BPrivate::NoteDamage();
}


float
BTextView::LineStep() const
{
	return internal->editor != nullptr ? static_cast<float>(internal->editor->LineHeight()) : 16;
}

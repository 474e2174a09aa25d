/*
 * Runs a text view on an FLTK text editor. The editor widget takes the events and limits inserted
 * text to the room the view has left, while the backend turns the view's calls into buffer edits
 * and converts the editor's line numbers into pixel offsets. A second buffer holds a style letter
 * for each text byte, and a modify callback keeps it in step with the text. Both classes call the
 * owner's CheckScroll after changes that may move the text. The backend owns the buffers but not
 * the editor, so its destructor has to detach the text buffer.
 */
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>

#include "ControlLook.h"
#include "GuiLock.h"
#include "TextViewPrivate.h"
#include "ViewGroup.h"

namespace BPrivate {

namespace {

class Editor : public Fl_Text_Editor {
public:
	explicit Editor(BTextView::Private* owner)
	    : Fl_Text_Editor(0, 0, 1, 1)
	    , owner(owner)
	{
	}


	void draw() override
	{
		// Read from the view at each draw, so a changed view colour needs no call to the widget.
		color(ToFlColor(owner->view->ViewColor()));
		Fl_Text_Editor::draw();
		// The display counts its lines again as it draws; the bar beside it
		// (drawn after it) follows.
		owner->CheckScroll();
	}


	int handle(int event) override
	{
		int result = 0;
		// Text that cannot be selected still scrolls with the wheel; for clicks, keys and focus, 0
		// tells FLTK that the event was not used.
		if (!owner->selectable && event != FL_MOUSEWHEEL && event != FL_ENTER && event != FL_MOVE
		        && event != FL_LEAVE) {
			return 0;
		}
		// Read-only text goes to the display's handler, which selects but has none of the editor's
		// key bindings for changing text.
		if (!owner->editable) {
			if (event != FL_PASTE && event != FL_DND_ENTER && event != FL_DND_DRAG
			        && event != FL_DND_RELEASE) {
				result = Fl_Text_Display::handle(event);
			}
		} else if (InsertsText(event)) {
			int start = 0;
			int end = 0;
			// Selected bytes are about to be replaced, so they count as room: a selection from 3
			// to 8 gives back 5.
			int replaced = buffer()->selection_position(&start, &end) ? end - start : 0;
			LimitEventText(owner->Room(replaced));
			result = Fl_Text_Editor::handle(event);
			// Catches what still went over the limit. With maxBytes 10, inserting 5 bytes at the
			// end of 8 leaves an excess of 3, and bytes 10 to 12, just before the cursor, go.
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
	// The fallback covers a display that has not measured its fonts yet; ScrollContentTo divides
	// by this, so it must not be 0.
	int LineHeight() const { return mMaxsize > 0 ? mMaxsize : textsize() + 2; }

private:
	BTextView::Private* owner; // not owned; lives as long as the widget's view
};


class EditorBackend : public TextBackend {
public:
	explicit EditorBackend(BTextView::Private* owner)
	    : TextBackend(owner)
	    , buffer(std::make_unique<Fl_Text_Buffer>())
	    , styles(std::make_unique<Fl_Text_Buffer>())
	    , editor(new Editor(owner))
	{
		editor->end();
		editor->buffer(buffer.get());
		// One style byte per text byte: 'A' is the view's colour, the others the
		// colours of text runs. Typing and removing keep the two buffers in step.
		table.push_back({ FL_BLACK, kControlFont, kControlFontSize, 0 });
		editor->highlight_data(
		        styles.get(), table.data(), int(table.size()), 'A', nullptr, nullptr);
		buffer->add_modify_callback(&EditorBackend::TextModified, this);
		editor->box(FL_FLAT_BOX);
		editor->textfont(kControlFont);
		editor->textsize(kControlFontSize);
		editor->textcolor(FL_BLACK);
		editor->cursor_color(FL_BLACK);
		editor->selection_color(fl_rgb_color(180, 200, 230));
		// The scroll view around the view draws the bar; the editor's own stays
		// zero pixels wide, so the text uses the whole text rectangle.
		editor->scrollbar_width(0);
		editor->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
	}

	~EditorBackend() override
	{
		// The editor goes with the view's group, later: let go of the buffers first.
		buffer->remove_modify_callback(&EditorBackend::TextModified, this);
		editor->buffer(nullptr);
	}

	Fl_Widget* Widget() const override { return editor; }
	int32 Length() const override { return buffer->length(); }

	std::string Text() const override
	{
		// Fl_Text_Buffer::text returns a malloc'd copy, which the caller must free.
		char* copy = buffer->text();
		std::string text = copy != nullptr ? copy : "";
		free(copy);
		return text;
	}

	void SetText(const std::string& text) override
	{
		buffer->text(text.c_str());
		editor->insert_position(0);
		editor->redraw();
		owner->CheckScroll();
	}

	void Replace(int32 start, int32 end, const std::string& piece) override
	{
		// Removing first lets the piece go in at start, where the old bytes were. Equal offsets
		// only insert, and an empty piece only removes.
		if (end > start)
			buffer->remove(start, end);
		if (!piece.empty())
			buffer->insert(start, piece.c_str());
		editor->redraw();
		owner->CheckScroll();
	}

	void Select(int32 start, int32 end) override
	{
		if (start == end)
			buffer->unselect();
		else
			buffer->select(start, end);
		editor->insert_position(end);
		editor->redraw();
	}

	void GetSelection(int* start, int* end) const override
	{
		// Without a selection both ends are the caret, which matches what Select leaves for equal
		// offsets.
		if (!buffer->selection_position(start, end))
			*start = *end = editor->insert_position();
	}

	void SetEditable(bool editable) override
	{
		if (editable)
			editor->show_cursor();
		else
			editor->hide_cursor();
	}

	void SetStyle(Fl_Font face, Fl_Fontsize size, Fl_Color ink) override
	{
		editor->textfont(face);
		editor->textsize(size);
		editor->textcolor(ink);
		// Styled bytes draw with their entry's font, not the editor's, so each entry needs the new
		// face and size. Only entry 0 takes the ink; coloured runs keep theirs.
		for (Fl_Text_Display::Style_Table_Entry& entry : table) {
			entry.font = face;
			entry.size = size;
		}
		table[0].color = ink;
		_UseTable();
		Place(*owner->view->Group());
	}

	void Colour(int32 start, int32 end, Fl_Color ink) override
	{
		// The entry's index gives the letter: entry 2 marks its bytes 'C'. The search starts at 0,
		// so the view's own colour reuses 'A'.
		size_t style = 0;
		while (style < table.size() && table[style].color != ink)
			style++;
		if (style == table.size()) {
			if (table.size() >= kMaxStyles)
				return; // drawn in the view's colour
			table.push_back({ ink, table[0].font, table[0].size, 0 });
			// Adding an entry may have moved the vector's storage, and FLTK holds a bare pointer
			// to it.
			_UseTable();
		}
		std::string marks(size_t(end - start), char('A' + style));
		styles->replace(start, end, marks.c_str());
		editor->redraw();
	}

	void Unselect() override { buffer->unselect(); }

	void SetWrap(bool wrap) override
	{
		editor->wrap_mode(wrap ? Fl_Text_Display::WRAP_AT_BOUNDS : Fl_Text_Display::WRAP_NONE, 0);
		owner->CheckScroll();
	}

	void Place(ViewGroup& group) override
	{
		BRect textRect = owner->textRect;
		int left = static_cast<int>(textRect.left);
		int top = static_cast<int>(textRect.top);
		// The rectangle's edges are inclusive, so left 4 and right 103 make a width of 100. The
		// right edge stays inside the group, and the height runs to the group's bottom whatever
		// textRect.bottom says.
		int right = std::min(static_cast<int>(textRect.right), group.w() - 1);
		int width = std::max(1, right - left + 1);
		int height = std::max(1, group.h() - top);
		editor->resize(group.x() + left, group.y() + top, width, height);
		owner->CheckScroll();
	}

	void ScrollToOffset(int32 offset) override
	{
		// The caret moves first because show_insert_position scrolls to wherever it is.
		editor->insert_position(offset);
		editor->show_insert_position();
		editor->redraw();
		owner->CheckScroll();
		NoteDamage();
	}

	int32 CountLines() const override { return editor->count_lines(0, buffer->length(), true) + 1; }

	float ContentHeight() const override
	{
		// FLTK lets the last line scroll one line above the bottom, as its own bar does.
		return static_cast<float>((editor->BufferLines() + 2) * editor->LineHeight());
	}

	float VisibleHeight() const override
	{
		return static_cast<float>(std::max(1, editor->VisibleLines()) * editor->LineHeight());
	}

	float ContentOffset() const override
	{
		return static_cast<float>((std::max(1, editor->TopLine()) - 1) * editor->LineHeight());
	}

	void ScrollContentTo(float offset) override
	{
		int line = static_cast<int>(offset / editor->LineHeight() + 0.5f) + 1;
		editor->scroll(std::max(1, line), 0);
		owner->CheckScroll();
		NoteDamage();
	}

	float LineStep() const override { return static_cast<float>(editor->LineHeight()); }

private:
	// The most colours one view shows; later ones draw in the view's colour.
	static constexpr size_t kMaxStyles = 16;

	static void TextModified(int position, int inserted, int deleted, int, const char*, void* data)
	{
		EditorBackend* backend = static_cast<EditorBackend*>(data);
		// A replacement reports both counts at one position. The old marks must go first, or the
		// removal would take the new ones.
		if (deleted > 0)
			backend->styles->remove(position, position + deleted);
		if (inserted > 0)
			backend->styles->insert(position, std::string(size_t(inserted), 'A').c_str());
	}

	void _UseTable()
	{
		editor->highlight_data(
		        styles.get(), table.data(), int(table.size()), 'A', nullptr, nullptr);
		editor->redraw();
	}

	std::unique_ptr<Fl_Text_Buffer> buffer;
	std::unique_ptr<Fl_Text_Buffer> styles;
	std::vector<Fl_Text_Display::Style_Table_Entry> table;
	Editor* editor; // owned by the view's group
};

} // namespace


std::unique_ptr<TextBackend>
MakeEditorBackend(BTextView::Private* owner)
{
	return std::make_unique<EditorBackend>(owner);
}

} // namespace BPrivate

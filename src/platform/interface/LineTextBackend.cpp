#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include <FL/Fl.H>
#include <FL/Fl_Input.H>

#include <OS.h>

#include "ControlLook.h"
#include "GuiLock.h"
#include "TextViewPrivate.h"
#include "ViewGroup.h"

namespace BPrivate {

namespace {

class LineInput : public Fl_Input {
public:
	explicit LineInput(BTextView::Private* owner)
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
		// The copy may be of a password.
		WipeText(before);
		return result;
	}

private:
	BTextView::Private* owner; // not owned; lives as long as the widget's view
};


void
LineChanged(Fl_Widget* widget, void* data)
{
	BTextView::Private* owner = static_cast<BTextView::Private*>(data);
	if (owner->modified)
		owner->modified();
}


class LineBackend : public TextBackend {
public:
	explicit LineBackend(BTextView::Private* owner)
	    : TextBackend(owner)
	    , input(new LineInput(owner))
	{
		input->box(FL_DOWN_BOX);
		input->color(FL_WHITE);
		input->textfont(kControlFont);
		input->textsize(kControlFontSize);
		input->textcolor(FL_BLACK);
		input->cursor_color(FL_BLACK);
		input->selection_color(fl_rgb_color(180, 200, 230));
		input->maximum_size(INT_MAX);
		input->when(FL_WHEN_CHANGED);
		input->callback(&LineChanged, owner);
	}

	Fl_Widget* Widget() const override { return input; }
	int32 Length() const override { return input->size(); }

	std::string Text() const override
	{
		return std::string(input->value(), static_cast<size_t>(input->size()));
	}

	void SetText(const std::string& text) override
	{
		// The widget keeps its block and writes the new text over the old
		// one, or not at all for an empty text: the old bytes go first.
		WipeValue();
		input->value(text.data(), static_cast<int>(text.size()));
		input->position(static_cast<int>(text.size()));
		input->redraw();
	}

	void Replace(int32 start, int32 end, const std::string& piece) override
	{
		input->replace(
		        start, end, piece.empty() ? nullptr : piece.data(), static_cast<int>(piece.size()));
		input->redraw();
	}

	void Select(int32 start, int32 end) override
	{
		input->position(end, start);
		input->redraw();
	}

	void GetSelection(int* start, int* end) const override
	{
		*start = std::min(input->position(), input->mark());
		*end = std::max(input->position(), input->mark());
	}

	void SetEditable(bool editable) override { input->readonly(editable ? 0 : 1); }

	void SetStyle(Fl_Font face, Fl_Fontsize size, Fl_Color ink) override
	{
		input->textfont(face);
		input->textsize(size);
		input->textcolor(ink);
	}

	void SetHidden(bool hidden) override
	{
		// Room for a long password from the start: typing then never moves
		// the text to a larger block, leaving the old one unwiped.
		if (hidden && input->size() == 0) {
			std::string room(kHiddenRoom, ' ');
			input->value(room.data(), static_cast<int>(room.size()));
			input->value("", 0);
		}
		input->input_type(hidden ? FL_SECRET_INPUT : FL_NORMAL_INPUT);
		input->redraw();
		NoteDamage();
	}

	void Wipe() override
	{
		WipeValue();
		input->value("", 0);
	}

private:
	// Bytes a hidden field holds before its text first has to move.
	static const int kHiddenRoom = 256;

	// The widget's text lies in its own block whenever it is not empty.
	void WipeValue()
	{
		if (input->size() > 0)
			WipeMemory(const_cast<char*>(input->value()), static_cast<size_t>(input->size()));
	}

	LineInput* input; // owned by the view's group
};

} // namespace


std::unique_ptr<TextBackend>
MakeLineBackend(BTextView::Private* owner)
{
	return std::make_unique<LineBackend>(owner);
}

} // namespace BPrivate

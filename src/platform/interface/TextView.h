#ifndef CHIRPA_INTERFACE_TEXTVIEW_H
#define CHIRPA_INTERFACE_TEXTVIEW_H

#include <functional>
#include <memory>

#include <Font.h>
#include <GraphicsDefs.h>
#include <ListView.h>
#include <View.h>

class BTextControl;

// From offset on (counted from the start of the inserted text) the text is
// drawn in color; a multi-line view keeps each run's colour, its font is not
// used (the view has one font).
struct text_run {
	int32 offset;
	BFont font;
	rgb_color color;
};

struct text_run_array {
	int32 count;
	text_run runs[1];
};

// Text that can be shown, selected and edited. A free-standing text view is
// multi-line, wraps words at its text rectangle and scrolls inside a
// BScrollView; the one inside a BTextControl is a single line. Lengths and
// offsets count bytes of UTF-8.
class BTextView : public BView, public BPrivate::ScrollTarget {
public:
	// textRect is where the text goes, in the view's coordinates: its left,
	// top and right edges count; the text runs down to the view's bottom.
	BTextView(BRect frame, const char* name, BRect textRect,
	        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW);
	virtual ~BTextView();

	virtual void SetText(const char* text, const text_run_array* runs = NULL);
	virtual void SetText(const char* text, int32 length, const text_run_array* runs = NULL);
	const char* Text() const;
	int32 TextLength() const;
	// Inserts at the selection; a view that is not editable has no caret,
	// and takes insertions at its end (a transcript keeps its order however
	// the user clicked in it).
	virtual void Insert(const char* text, const text_run_array* runs = NULL);
	virtual void Insert(const char* text, int32 length, const text_run_array* runs = NULL);
	virtual void Insert(
	        int32 offset, const char* text, int32 length, const text_run_array* runs = NULL);
	virtual void Delete(int32 startOffset, int32 endOffset);
	virtual void Select(int32 startOffset, int32 endOffset);
	void SelectAll();
	void GetSelection(int32* startOffset, int32* endOffset) const;

	void MakeEditable(bool editable = true);
	bool IsEditable() const;
	void MakeSelectable(bool selectable = true);
	bool IsSelectable() const;
	void SetWordWrap(bool wrap);
	bool DoesWordWrap() const;
	void SetTextRect(BRect rect);
	BRect TextRect() const;
	// Typing, pasting, Insert and SetText never make the text longer than
	// this many bytes (a cut never splits a UTF-8 sequence).
	void SetMaxBytes(int32 max);
	int32 MaxBytes() const;
	// Shows every character as a bullet (single-line views).
	void HideTyping(bool enabled);
	bool IsTypingHidden() const;

	void ScrollToOffset(int32 offset);
	void ScrollToSelection();
	int32 CountLines() const;

	virtual void MakeFocus(bool focus = true) override;
	virtual void SetFont(const BFont* font, uint32 mask = B_FONT_ALL) override;
	void SetFontAndColor(
	        const BFont* font, uint32 mask = B_FONT_ALL, const rgb_color* color = NULL);

	// ScrollTarget
	virtual float ContentHeight() const override;
	virtual float VisibleHeight() const override;
	virtual float ContentOffset() const override;
	virtual void ScrollContentTo(float offset) override;
	virtual float LineStep() const override;

	struct Private;

private:
	friend class BTextControl;
	friend struct Private;
	struct SingleLine { };
	BTextView(BRect frame, const char* name, uint32 resizingMode, uint32 flags, SingleLine);
	// Run on the main thread (GUI lock held) when Enter is pressed in a
	// single-line view and when typing changed its text.
	void SetLineHooks(std::function<void()> enterPressed, std::function<void()> modified);

	std::unique_ptr<Private> internal;
};

#endif // CHIRPA_INTERFACE_TEXTVIEW_H

#ifndef CHIRPA_INTERFACE_STRINGVIEW_H
#define CHIRPA_INTERFACE_STRINGVIEW_H

#include <String.h>
#include <View.h>

// One line of text in the view's font and high colour, aligned in its frame.
class BStringView : public BView {
public:
	BStringView(BRect frame, const char* name, const char* text,
	        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW);
	virtual ~BStringView();

	void SetText(const char* text);
	const char* Text() const;
	void SetAlignment(alignment flag);
	alignment Alignment() const;

	virtual void Draw(BRect updateRect) override;

private:
	BString text;
	alignment align;
};

#endif // CHIRPA_INTERFACE_STRINGVIEW_H

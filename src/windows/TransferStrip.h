#ifndef CHIRPA_WINDOWS_TRANSFERSTRIP_H
#define CHIRPA_WINDOWS_TRANSFERSTRIP_H

#include <vector>

#include <String.h>
#include <View.h>

class BButton;
class BMessage;

// The chat window's strip of file transfers, one row each: the file's name
// and size with what is happening, Accept and Decline for an offer, a
// progress bar with bytes, rate and time left and Cancel while it runs, and
// at the end what came of it. It is as high as its rows (zero without any).
// Fed with the transfer events (TransferCodes.h); its buttons post commands
// (CommandCodes.h) with the row's "cookie".
class TransferStrip : public BView {
public:
	TransferStrip(BRect frame, uint32 resizingMode);
	virtual ~TransferStrip() override;

	virtual void Draw(BRect updateRect) override;
	virtual void FrameResized(float width, float height) override;

	// A transfer event for the strip; false when it is none.
	bool HandleEvent(BMessage* event);
	void Remove(uint32 cookie);

	float PreferredHeight() const;
	int32 CountRows() const;
	// What row index shows: its line of text, its progress (0 to 1, -1
	// without a bar), the labels of its buttons separated by "|", and the
	// folder of a received file.
	BString RowText(int32 index) const;
	float RowProgress(int32 index) const;
	BString RowButtons(int32 index) const;
	BString RowFolder(int32 index) const;
	// The row of cookie, or -1.
	int32 IndexOf(uint32 cookie) const;

	static BString SizeText(int64 bytes);
	static BString ProgressText(int64 bytes, int64 size, int64 rate, int64 remaining);

	static constexpr float kRowHeight = 46;

private:
	struct Row {
		uint32 cookie = 0;
		bool outgoing = false;
		BString name;
		BString account;
		int64 size = 0;
		BString text;
		float progress = -1;
		BString folder;
		std::vector<BButton*> buttons; // children of the strip
	};

	void SetButtons(Row& row, const std::vector<std::pair<const char*, uint32>>& buttons);
	void Layout();
	Row* Find(uint32 cookie);
	BString Title(const Row& row) const;

	std::vector<Row> rows;
};

#endif // CHIRPA_WINDOWS_TRANSFERSTRIP_H

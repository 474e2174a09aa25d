#include <algorithm>
#include <atomic>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Application.h>
#include <Font.h>
#include <TextControl.h>
#include <View.h>
#include <Window.h>

#include "FontFallback.h"
#include "GuiDriver.h"
#include "XTest.h"

namespace {

// No installed font has this character (the last one of plane 16's private
// use): it draws as the chosen font's missing glyph, a box or nothing.
const char* const kMissing = "\xF4\x8F\xBF\xBD";

struct Sample {
	const char* name;
	const char* text;
};

const Sample kSamples[] = {
	{ "box", kMissing },
	{ "CJK", "日" },
	{ "emoji", "\xF0\x9F\x99\x82" },
	{ "Greek", "Ω" },
	{ "Arabic", "م" },
	{ "Hangul", "한" },
	{ "Thai", "ก" },
};
const int kCellWidth = 32;
const int kCellHeight = 24;


// Draws each sample in a cell of its own, white on nothing else.
class SampleView : public BView {
public:
	SampleView(BRect frame)
	    : BView(frame, "samples", B_FOLLOW_NONE, B_WILL_DRAW)
	{
		SetViewColor(255, 255, 255);
	}


	void Draw(BRect) override
	{
		SetHighColor(0, 0, 0);
		int index = 0;
		for (const Sample& sample : kSamples)
			DrawString(sample.text, BPoint(index++ * kCellWidth + 8, 17));
		drawn = true;
	}

	std::atomic<bool> drawn { false };
};


// The families fontconfig lists as having the character.
std::set<std::string>
FamiliesWith(const char* codepoint)
{
	std::string output;
	XTest::Run(std::string("fc-list ':charset=") + codepoint + "' family", &output);
	std::set<std::string> families;
	std::istringstream lines(output);
	for (std::string line; std::getline(lines, line);) {
		std::istringstream names(line);
		for (std::string name; std::getline(names, name, ',');)
			families.insert(name);
	}
	return families;
}

} // namespace


// Text in another script is drawn with a font that has it, wherever it is
// drawn: each sample's pixels differ from the box a missing glyph draws, and
// the kit mapped a font that fontconfig says has the CJK character.
TEST(FontFallback, OtherScriptsDrawTheirGlyphsNotBoxes)
{
	BApplication app("application/x-vnd.Chirpa-fallback-test");
	BWindow* window = new BWindow(BRect(100, 100, 100 + 7 * kCellWidth, 180), "Scripts",
	        B_TITLED_WINDOW, B_NOT_RESIZABLE);
	SampleView* view = new SampleView(BRect(0, 0, 7 * kCellWidth - 1, kCellHeight - 1));
	window->AddChild(view);
	BTextControl* boxes = new BTextControl(BRect(0, 30, 150, 50), "boxes", NULL, "", NULL);
	BTextControl* words = new BTextControl(BRect(0, 55, 150, 75), "words", NULL, "", NULL);
	std::string missing = std::string(kMissing) + kMissing + kMissing;
	boxes->SetText(missing.c_str());
	words->SetText("日本語");
	window->AddChild(boxes);
	window->AddChild(words);
	window->Show();
	GuiDriver::Run(app, [&] {
		int32 token = GuiDriver::WaitForWindow("Scripts");
		ASSERT_NE(token, -1);
		ASSERT_TRUE(GuiDriver::WaitUntil([&] { return view->drawn.load(); }));
		GuiDriver::Screenshot(token, "font-fallback");
		BRect frame;
		GuiDriver::With(token, [&](BWindow* w) { frame = w->Frame(); });
		int left = int(frame.left);
		int top = int(frame.top);

		std::vector<unsigned> box = XTest::Grab(left, top, kCellWidth, kCellHeight);
		ASSERT_EQ(box.size(), size_t(kCellWidth * kCellHeight));
		for (int i = 1; i < int(std::size(kSamples)); i++) {
			SCOPED_TRACE(kSamples[i].name);
			std::vector<unsigned> cell
			        = XTest::Grab(left + i * kCellWidth, top, kCellWidth, kCellHeight);
			ASSERT_EQ(cell.size(), box.size());
			EXPECT_NE(cell, box);
			EXPECT_LT(std::count(cell.begin(), cell.end(), 0xFFFFFFu), int(cell.size()))
			        << "nothing drawn";
		}
		// The text control's field shows glyphs too, not the boxes.
		std::vector<unsigned> boxField = XTest::Grab(left + 4, top + 32, 60, 16);
		std::vector<unsigned> wordField = XTest::Grab(left + 4, top + 57, 60, 16);
		EXPECT_NE(boxField, wordField);

		std::vector<std::string> mapped;
		float cjkWidth = 0;
		float boxesWidth = 0;
		float pieces = 0;
		GuiDriver::With(token, [&](BWindow*) {
			mapped = BPrivate::FallbackFamilies();
			cjkWidth = be_plain_font->StringWidth("日本語");
			boxesWidth = be_plain_font->StringWidth(missing.c_str());
			pieces = be_plain_font->StringWidth("日") + be_plain_font->StringWidth("本")
			        + be_plain_font->StringWidth("語");
		});
		std::set<std::string> cjkFamilies = FamiliesWith("65e5");
		ASSERT_FALSE(cjkFamilies.empty()) << "no CJK font installed (scripts/packages)";
		bool cjkMapped = std::any_of(mapped.begin(), mapped.end(),
		        [&](const std::string& family) { return cjkFamilies.count(family) > 0; });
		EXPECT_TRUE(cjkMapped);
		// Measured with the font that draws it: three full-width glyphs.
		EXPECT_NE(cjkWidth, boxesWidth);
		EXPECT_EQ(cjkWidth, pieces);
		EXPECT_GE(cjkWidth, 3 * 11.0f);
	});
}

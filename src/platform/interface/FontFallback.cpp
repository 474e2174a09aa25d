#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Device.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>
#include <X11/Xft/Xft.h>
#include <fontconfig/fontconfig.h>

#include "FontFallback.h"
#include "GuiLock.h"

// FLTK's current Xft font (x.H declares it only when FLTK itself is built).
extern void* fl_xftfont;

namespace {

// Cached answers are bounded: a text with ever new characters starts the
// cache again rather than grow it without end.
const size_t kMaximumCachedCharacters = 16384;
const Fl_Font kNoFallback = -1;


class FallbackDriver : public Fl_Xlib_Graphics_Driver {
public:
	void draw(const char* str, int n, int x, int y) override
	{
		if (Plain(str, n)) {
			Fl_Xlib_Graphics_Driver::draw(str, n, x, y);
			return;
		}
		ForEachRun(str, n, [&](const char* run, int length) {
			Fl_Xlib_Graphics_Driver::draw(run, length, x, y);
			x += int(Fl_Xlib_Graphics_Driver::width(run, length) + 0.5);
		});
	}


	double width(const char* str, int n) override
	{
		if (Plain(str, n))
			return Fl_Xlib_Graphics_Driver::width(str, n);
		double total = 0;
		ForEachRun(str, n, [&](const char* run, int length) {
			total += int(Fl_Xlib_Graphics_Driver::width(run, length) + 0.5);
		});
		return total;
	}


	double width(unsigned int c) override
	{
		char bytes[8];
		int length = fl_utf8encode(c, bytes);
		return width(bytes, length);
	}


	void text_extents(const char* str, int n, int& dx, int& dy, int& w, int& h) override
	{
		Fl_Xlib_Graphics_Driver::text_extents(str, n, dx, dy, w, h);
		if (!Plain(str, n))
			w = int(width(str, n) + 0.5);
	}

	std::vector<std::string> families;

private:
	// ASCII only: every font has it, nothing to split.
	static bool Plain(const char* str, int n)
	{
		for (int i = 0; i < n; i++) {
			if (static_cast<unsigned char>(str[i]) >= 0x80)
				return false;
		}
		return true;
	}


	// Calls draw(run, length) with the right font selected for each run of
	// characters that one font draws, then selects the chosen font again.
	template<typename Draw> void ForEachRun(const char* str, int n, Draw draw)
	{
		Fl_Font chosen = Fl_Graphics_Driver::font();
		Fl_Fontsize chosenSize = Fl_Graphics_Driver::size();
		XftFont* primary = static_cast<XftFont*>(fl_xftfont);
		const char* end = str + n;
		const char* runStart = str;
		Fl_Font runFont = chosen;
		for (const char* p = str; p < end;) {
			int length = 1;
			unsigned c = fl_utf8decode(p, end, &length);
			if (length < 1)
				length = 1;
			Fl_Font wanted = chosen;
			if (c >= 0x80 && primary != nullptr && !XftCharExists(fl_display, primary, c)) {
				Fl_Font fallback = FallbackFor(c, chosen);
				if (fallback != kNoFallback)
					wanted = fallback;
			}
			if (wanted != runFont && p > runStart) {
				Fl_Xlib_Graphics_Driver::font(runFont, chosenSize);
				draw(runStart, int(p - runStart));
				runStart = p;
			}
			runFont = wanted;
			p += length;
		}
		if (end > runStart) {
			Fl_Xlib_Graphics_Driver::font(runFont, chosenSize);
			draw(runStart, int(end - runStart));
		}
		Fl_Xlib_Graphics_Driver::font(chosen, chosenSize);
	}


	// The FLTK font for the family fontconfig names for c, in the chosen
	// font's style; kNoFallback when no installed font has it.
	Fl_Font FallbackFor(unsigned c, Fl_Font chosen)
	{
		const char* chosenName = Fl::get_font(chosen);
		char style = chosenName != nullptr
		                && (chosenName[0] == 'B' || chosenName[0] == 'I' || chosenName[0] == 'P')
		        ? chosenName[0]
		        : ' ';
		uint64_t key = (uint64_t(uint8_t(style)) << 32) | c;
		auto cached = characters.find(key);
		if (cached != characters.end())
			return cached->second;
		if (characters.size() >= kMaximumCachedCharacters)
			characters.clear();

		std::string family = FamilyFor(c);
		Fl_Font result = kNoFallback;
		if (!family.empty()) {
			std::string name = std::string(1, style) + family;
			auto known = fonts.find(name);
			if (known != fonts.end()) {
				result = known->second;
			} else {
				result = Fl_Font(FL_FREE_FONT + 64 + int(fonts.size()));
				Fl::set_font(result, strdup(name.c_str())); // FLTK keeps the pointer
				fonts[name] = result;
				families.push_back(family);
			}
		}
		characters[key] = result;
		return result;
	}


	// The first family in fontconfig's order for a sans-serif face that has
	// c, skipping colour fonts (Xft draws them blank).
	static std::string FamilyFor(unsigned c)
	{
		std::string family;
		FcPattern* pattern = FcPatternCreate();
		FcCharSet* wanted = FcCharSetCreate();
		FcCharSetAddChar(wanted, c);
		FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
		FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
		FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
		FcDefaultSubstitute(pattern);
		FcResult result = FcResultNoMatch;
		FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
		for (int i = 0; fonts != nullptr && i < fonts->nfont && family.empty(); i++) {
			FcPattern* candidate = fonts->fonts[i];
			FcCharSet* charset = nullptr;
			FcBool color = FcFalse;
			FcChar8* name = nullptr;
			if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &charset) != FcResultMatch
			        || !FcCharSetHasChar(charset, c))
				continue;
			if (FcPatternGetBool(candidate, FC_COLOR, 0, &color) == FcResultMatch && color)
				continue;
			if (FcPatternGetString(candidate, FC_FAMILY, 0, &name) == FcResultMatch)
				family = reinterpret_cast<const char*>(name);
		}
		if (fonts != nullptr)
			FcFontSetDestroy(fonts);
		FcCharSetDestroy(wanted);
		FcPatternDestroy(pattern);
		// FLTK reads a name with many dashes as an X font name.
		if (family.find('-') != std::string::npos)
			family.clear();
		return family;
	}

	std::unordered_map<uint64_t, Fl_Font> characters;
	std::unordered_map<std::string, Fl_Font> fonts;
};


FallbackDriver* installed = nullptr; // never deleted: FLTK draws with it to the end

} // namespace


void
BPrivate::InstallFontFallback()
{
	if (installed != nullptr)
		return;
	// The windows' frames were drawn for Helvetica's widths: fontconfig gives
	// a face with its metrics when one is installed (Nimbus Sans, Liberation
	// Sans), else its sans-serif face as before.
	Fl::set_font(FL_HELVETICA, " Helvetica");
	Fl::set_font(FL_HELVETICA_BOLD, "BHelvetica");
	Fl::set_font(FL_HELVETICA_ITALIC, "IHelvetica");
	Fl::set_font(FL_HELVETICA_BOLD_ITALIC, "PHelvetica");
	installed = new FallbackDriver;
	Fl_Display_Device* display = Fl_Display_Device::display_device();
	display->driver(installed);
	if (Fl_Surface_Device::surface() == display)
		display->set_current();
}


std::vector<std::string>
BPrivate::FallbackFamilies()
{
	AssertGuiLocked("FallbackFamilies");
	return installed != nullptr ? installed->families : std::vector<std::string>();
}

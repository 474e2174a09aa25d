#ifndef CHIRPA_INTERFACE_CONTROLLOOK_H
#define CHIRPA_INTERFACE_CONTROLLOOK_H

// Layer-private: how the controls' FLTK widgets look, shared by the control
// files. The program's half never includes it.

#include <string>

#include <FL/Enumerations.H>

#include <GraphicsDefs.h>

class Fl_Widget;

namespace BPrivate {

// be_plain_font on screen: FLTK's sans face at 12 pixels.
const Fl_Font kControlFont = FL_HELVETICA;
const Fl_Fontsize kControlFontSize = 12;

Fl_Color ToFlColor(rgb_color color);
// A coordinate or size in the kit's floats, rounded to whole pixels.
int Pixels(float value);
// The panel grey behind controls, black text, the sans face at 12.
void ApplyControlLook(Fl_Widget* widget);
// Greys the widget out or brings it back, and asks for its redraw.
void ShowEnabled(Fl_Widget* widget, bool enabled);
// The baseline that centres capitals and descenders of the current FLTK
// font in the rows y to y + h - 1 (descenders are cut first when they do not fit).
int CenteredBaseline(int y, int h);
// FLTK reads '&' as a shortcut mark and a leading '@' as a symbol: labels
// are escaped so that they show as written.
std::string EscapeLabel(const char* label);
// The longest prefix of text, at most maxBytes long, that does not cut a
// UTF-8 sequence.
size_t Utf8Prefix(const char* text, size_t length, size_t maxBytes);

} // namespace BPrivate

#endif // CHIRPA_INTERFACE_CONTROLLOOK_H

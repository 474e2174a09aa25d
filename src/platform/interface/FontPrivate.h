#ifndef CHIRPA_INTERFACE_FONTPRIVATE_H
#define CHIRPA_INTERFACE_FONTPRIVATE_H

// Layer-private: FLTK's font number and size for a BFont.

class BFont;

namespace BPrivate {

int FltkFont(const BFont& font);
int FltkFontSize(const BFont& font);
// fl_font for font (under the GUI lock, with the display open).
void SelectFont(const BFont& font);

} // namespace BPrivate

#endif // CHIRPA_INTERFACE_FONTPRIVATE_H

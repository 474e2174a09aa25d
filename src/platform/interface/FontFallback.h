#ifndef CHIRPA_INTERFACE_FONTFALLBACK_H
#define CHIRPA_INTERFACE_FONTFALLBACK_H

// Kit-private: text in every script. FLTK 1.3 draws and measures a whole
// string with one font, so characters the chosen font lacks showed as boxes.
// The kit replaces the display's graphics driver with one that splits text
// into runs and draws and measures each run that the chosen font lacks with
// the font fontconfig names for it. Every widget's text goes through it.

#include <string>
#include <vector>

namespace BPrivate {

// Main thread, display open, GUI lock held; once.
void InstallFontFallback();
// The families opened for characters the chosen fonts lack, in the order
// they were first needed (for tests).
std::vector<std::string> FallbackFamilies();

} // namespace BPrivate

#endif // CHIRPA_INTERFACE_FONTFALLBACK_H

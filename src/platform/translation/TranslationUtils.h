#ifndef CHIRPA_TRANSLATION_TRANSLATIONUTILS_H
#define CHIRPA_TRANSLATION_TRANSLATIONUTILS_H

#include <SupportDefs.h>

class BBitmap;

// Pictures from the application's own resources: PNG files compiled into
// the executable, looked up by type and id.
class BTranslationUtils {
public:
	// A new bitmap (B_RGBA32) the caller owns, or NULL when there is no such
	// resource or it cannot be decoded.
	static BBitmap* GetBitmap(uint32 type, int32 id);

private:
	BTranslationUtils() = delete;
};

#endif // CHIRPA_TRANSLATION_TRANSLATIONUTILS_H

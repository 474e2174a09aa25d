#ifndef CHIRPA_SETTINGS_KEYVALUELINE_H
#define CHIRPA_SETTINGS_KEYVALUELINE_H

#include <String.h>

// The reading of one line of a "key = value" file, shared by chirpa.conf and
// chirpa-preferences: blanks around keys and values do not count.
class KeyValueLine {
public:
	static BString Trimmed(const BString& text);
	// Cuts a trimmed line at its first '=' into trimmed key and value; false
	// when nothing comes before the '=' or there is none.
	static bool Split(const BString& line, BString* key, BString* value);
};

#endif // CHIRPA_SETTINGS_KEYVALUELINE_H

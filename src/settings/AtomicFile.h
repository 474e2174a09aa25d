#ifndef CHIRPA_SETTINGS_ATOMICFILE_H
#define CHIRPA_SETTINGS_ATOMICFILE_H

#include <stddef.h>

#include <SupportDefs.h>

// Replaces folder/name with the given bytes in one step: a private (0600)
// temporary file in the same folder, flushed, renamed over the old file, and
// the folder flushed, so a crash or a full disk midway leaves the old file
// whole. Through a symbolic link the file it leads to is replaced and the
// link is kept.
class AtomicFile {
public:
	static status_t Write(const char* folder, const char* name, const void* bytes, size_t length);
};

#endif // CHIRPA_SETTINGS_ATOMICFILE_H

#ifndef CHIRPA_STORAGE_DIRECTORY_H
#define CHIRPA_STORAGE_DIRECTORY_H

#include <SupportDefs.h>
#include <String.h>

enum node_flavor {
	B_FILE_NODE = 0x01,
	B_SYMLINK_NODE = 0x02,
	B_DIRECTORY_NODE = 0x04,
	B_ANY_NODE = 0x07,
};

class BDirectory {
public:
	BDirectory();
	BDirectory(const char* path);
	status_t SetTo(const char* path);
	status_t InitCheck() const;
	// True when the entry named path (relative to this folder, or absolute)
	// exists and is of one of the node kinds in nodeFlags.
	bool Contains(const char* path, int32 nodeFlags = B_ANY_NODE) const;
	status_t CreateDirectory(const char* path, BDirectory* directory = NULL);
	const char* Path() const;
	// Flushes the folder's entries to the disk (fsync on the folder), so a
	// file renamed into it stays there after a crash.
	status_t Sync() const;

private:
	BString path;
	status_t status;
};

status_t create_directory(const char* path, mode_t mode);

#endif // CHIRPA_STORAGE_DIRECTORY_H

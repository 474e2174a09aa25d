#ifndef CHIRPA_STORAGE_PATH_H
#define CHIRPA_STORAGE_PATH_H

#include <SupportDefs.h>
#include <String.h>

// An absolute path: a relative one is taken from the working folder, and empty
// and "." parts and ".." are resolved in the text, not on the disk.
class BPath {
public:
	BPath();
	BPath(const char* path, const char* leaf = NULL);
	BPath(const BPath& other);
	BPath& operator=(const BPath& other);

	status_t InitCheck() const;
	status_t SetTo(const char* path, const char* leaf = NULL);
	status_t Append(const char* path);
	status_t GetParent(BPath* parent) const;
	const char* Path() const;
	const char* Leaf() const;

private:
	BString path;
	status_t status;
};

#endif // CHIRPA_STORAGE_PATH_H

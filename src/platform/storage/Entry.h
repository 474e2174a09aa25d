#ifndef CHIRPA_STORAGE_ENTRY_H
#define CHIRPA_STORAGE_ENTRY_H

#include <SupportDefs.h>
#include <String.h>

class BPath;

// A file handed over by reference, as a drop does ("refs" in a message): on
// this system it names the file by its absolute path.
struct entry_ref {
	entry_ref();
	explicit entry_ref(const char* path);
	bool operator==(const entry_ref& other) const;

	BString path;
};

class BEntry {
public:
	BEntry();
	// With traverse, a chain of symbolic links is followed to the path it
	// ends at, which need not exist yet (a dangling link names its target).
	BEntry(const char* path, bool traverse = false);
	status_t SetTo(const char* path, bool traverse = false);
	BEntry(const entry_ref* ref);
	status_t SetTo(const entry_ref* ref);
	status_t InitCheck() const;
	bool Exists() const;
	bool IsFile() const;
	bool IsDirectory() const;
	// The entry itself is a symbolic link (whatever it points to).
	bool IsSymLink() const;
	status_t GetPath(BPath* path) const;
	status_t Remove();
	status_t Rename(const char* path, bool clobber = false);
	// The permission bits of the entry itself (a symbolic link is not
	// followed for reading and refused for changing).
	status_t GetPermissions(mode_t* permissions) const;
	status_t SetPermissions(mode_t permissions);

private:
	BString path;
	status_t status;
};

#endif // CHIRPA_STORAGE_ENTRY_H

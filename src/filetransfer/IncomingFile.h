#ifndef CHIRPA_FILETRANSFER_INCOMINGFILE_H
#define CHIRPA_FILETRANSFER_INCOMINGFILE_H

#include <File.h>
#include <String.h>
#include <SupportDefs.h>

// A file being received: its bytes go to "NAME.part" in the folder, which
// becomes NAME only once Commit is called; a file that is not committed is
// removed (Discard, or the destructor). No existing file is ever replaced: a
// name that is taken becomes "NAME (1).ext", "NAME (2).ext" and so on.
class IncomingFile {
public:
	IncomingFile();
	~IncomingFile();

	// Creates the part file for offeredName (made safe) in folder.
	status_t Open(const char* folder, const BString& offeredName);
	// Every byte or an error (B_DEVICE_FULL when the disk is full).
	status_t Write(const void* buffer, size_t size);
	// Flushes the data and gives the file its final name.
	status_t Commit();
	void Discard();

	// The final name (its leaf) and path once committed; before that, the
	// name the file is meant to get.
	const BString& Name() const;
	const BString& Path() const;
	const BString& PartPath() const;

	// The offered name as a file name of this folder: the part after the last
	// '/' or '\', without control characters, leading dots and blanks or
	// trailing blanks, at most kMaxNameLength bytes (UTF-8 kept whole, the
	// extension kept), "received file" when nothing is left.
	static BString SafeName(const BString& offered);
	// "name (n).ext" for n > 0 (the extension is what follows the last dot),
	// shortened to stay within kMaxNameLength; the name itself for n = 0.
	static BString NumberedName(const BString& name, int32 n);

	// Room for ".part" in a 255-byte file name.
	static constexpr int32 kMaxNameLength = 250;
	static constexpr int32 kMaxNumber = 9999;

	IncomingFile(const IncomingFile&) = delete;
	IncomingFile& operator=(const IncomingFile&) = delete;

private:
	BFile file;
	BString folder;
	BString safeName;
	BString name;
	BString path;
	BString partPath;
	int32 number; // the number in the name chosen when the file was opened
	bool open;
	bool committed;
};

#endif // CHIRPA_FILETRANSFER_INCOMINGFILE_H

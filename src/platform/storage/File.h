#ifndef CHIRPA_STORAGE_FILE_H
#define CHIRPA_STORAGE_FILE_H

#include <DataIO.h>
#include <StorageDefs.h>

class BFile : public BPositionIO {
public:
	BFile();
	BFile(const char* path, uint32 openMode);
	virtual ~BFile();

	status_t SetTo(const char* path, uint32 openMode);
	status_t InitCheck() const;
	void Unset();
	bool IsReadable() const;
	bool IsWritable() const;

	virtual ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
	virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
	virtual off_t Seek(off_t position, uint32 seekMode) override;
	virtual off_t Position() const override;
	virtual status_t SetSize(off_t size) override;
	virtual status_t GetSize(off_t* size) const override;
	// Flushes the file's data to the disk (fsync).
	status_t Sync();
	// Permission bits used when a later SetTo creates the file (default 0644,
	// less the umask).
	void SetCreationMode(mode_t mode);

	BFile(const BFile&) = delete;
	BFile& operator=(const BFile&) = delete;

private:
	int fd;
	uint32 openMode;
	mode_t creationMode;
	status_t status;
};

#endif // CHIRPA_STORAGE_FILE_H

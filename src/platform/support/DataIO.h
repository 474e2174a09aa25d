/*
 * Declares the stream interfaces and the memory stream built on them. BDataIO knows only
 * sequential access; BPositionIO implements that through positioned calls, which BMallocIO serves
 * from a vector and BFile from a descriptor.
 */
#ifndef CHIRPA_SUPPORT_DATAIO_H
#define CHIRPA_SUPPORT_DATAIO_H

#include <vector>

#include <SupportDefs.h>

// A byte stream; Read and Write return the bytes moved or a negative error.
class BDataIO {
public:
	// Virtual, so that deleting a stream through a base pointer runs the subclass's destructor.
	virtual ~BDataIO();
	virtual ssize_t Read(void* buffer, size_t size) = 0;
	virtual ssize_t Write(const void* buffer, size_t size) = 0;
};


class BPositionIO : public BDataIO {
public:
	virtual ssize_t Read(void* buffer, size_t size) override;
	virtual ssize_t Write(const void* buffer, size_t size) override;
	// Must leave the position unchanged, since Read advances it afterwards.
	virtual ssize_t ReadAt(off_t position, void* buffer, size_t size) = 0;
	virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size) = 0;
	virtual off_t Seek(off_t position, uint32 seekMode) = 0;
	virtual off_t Position() const = 0;
	virtual status_t SetSize(off_t size) = 0;
	virtual status_t GetSize(off_t* size) const = 0;
};

// A growing buffer in memory.
class BMallocIO : public BPositionIO {
public:
	BMallocIO();
	virtual ~BMallocIO();
	virtual ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
	virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
	virtual off_t Seek(off_t position, uint32 seekMode) override;
	virtual off_t Position() const override;
	virtual status_t SetSize(off_t size) override;
	virtual status_t GetSize(off_t* size) const override;
	// Valid for BufferLength bytes, until a write or SetSize changes the buffer's size.
	const void* Buffer() const;
	size_t BufferLength() const;

private:
	std::vector<char> bytes;
	// May exceed bytes.size().
	off_t position = 0;
};

#endif // CHIRPA_SUPPORT_DATAIO_H

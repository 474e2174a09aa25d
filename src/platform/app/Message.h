#ifndef CHIRPA_APP_MESSAGE_H
#define CHIRPA_APP_MESSAGE_H

#include <memory>

#include <SupportDefs.h>
#include <String.h>
#include <TypeConstants.h>

class BDataIO;
class BMessage;
struct entry_ref;

namespace BPrivate {

// When the message was put in the queue of the looper that holds it (the
// system clock), or 0 for a message never posted: what a benchmark times
// from, as the looper may take it up much later.
bigtime_t PostedAt(const BMessage& message);
void SetPostedAt(BMessage& message, bigtime_t when);

} // namespace BPrivate

// A what code and named, typed fields, each holding one or more items in the
// order they were added. Flatten writes the BeOS R5 flattened format; pointer
// fields belong to this process and are never flattened.
class BMessage {
public:
	BMessage();
	BMessage(uint32 what);
	BMessage(const BMessage& other);
	virtual ~BMessage();
	BMessage& operator=(const BMessage& other);

	uint32 what;

	status_t GetInfo(const char* name, type_code* typeFound, int32* countFound = NULL) const;
	status_t GetInfo(type_code type, int32 index, char** nameFound, type_code* typeFound,
	        int32* countFound = NULL) const;
	int32 CountNames(type_code type) const;
	bool IsEmpty() const;
	status_t MakeEmpty();
	// A layer extension for secrets: overwrites the bytes of every item, in
	// a way the compiler keeps, and empties the message.
	void Wipe();
	status_t RemoveName(const char* name);
	status_t RemoveData(const char* name, int32 index = 0);
	void PrintToStream() const;

	status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
	        bool isFixedSize = true, int32 count = 1);
	status_t AddString(const char* name, const char* string);
	status_t AddString(const char* name, const BString& string);
	status_t AddInt8(const char* name, int8 value);
	status_t AddInt16(const char* name, int16 value);
	status_t AddInt32(const char* name, int32 value);
	status_t AddInt64(const char* name, int64 value);
	status_t AddBool(const char* name, bool value);
	status_t AddFloat(const char* name, float value);
	status_t AddDouble(const char* name, double value);
	status_t AddPointer(const char* name, const void* pointer);
	status_t AddMessage(const char* name, const BMessage* message);
	status_t AddRef(const char* name, const entry_ref* ref);

	status_t FindData(const char* name, type_code type, int32 index, const void** data,
	        ssize_t* numBytes) const;
	status_t FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const;
	status_t FindString(const char* name, const char** string) const;
	status_t FindString(const char* name, int32 index, const char** string) const;
	status_t FindString(const char* name, BString* string) const;
	status_t FindString(const char* name, int32 index, BString* string) const;
	status_t FindInt8(const char* name, int8* value) const;
	status_t FindInt16(const char* name, int16* value) const;
	status_t FindInt32(const char* name, int32* value) const;
	status_t FindInt32(const char* name, int32 index, int32* value) const;
	status_t FindInt64(const char* name, int64* value) const;
	status_t FindBool(const char* name, bool* value) const;
	status_t FindBool(const char* name, int32 index, bool* value) const;
	status_t FindFloat(const char* name, float* value) const;
	status_t FindDouble(const char* name, double* value) const;
	status_t FindPointer(const char* name, void** pointer) const;
	status_t FindPointer(const char* name, int32 index, void** pointer) const;
	status_t FindMessage(const char* name, BMessage* message) const;
	status_t FindMessage(const char* name, int32 index, BMessage* message) const;
	status_t FindRef(const char* name, entry_ref* ref) const;
	status_t FindRef(const char* name, int32 index, entry_ref* ref) const;

	// Convenience forms: the item, or "" / the default when it is missing.
	const char* FindString(const char* name, int32 index = 0) const;
	int32 GetInt32(const char* name, int32 defaultValue) const;

	status_t ReplaceData(
	        const char* name, type_code type, int32 index, const void* data, ssize_t numBytes);
	status_t ReplaceString(const char* name, const char* string);
	status_t ReplaceString(const char* name, const BString& string);
	status_t ReplaceInt32(const char* name, int32 value);
	status_t ReplaceBool(const char* name, bool value);
	status_t ReplacePointer(const char* name, const void* pointer);

	bool HasData(const char* name, type_code type, int32 index = 0) const;
	bool HasString(const char* name, int32 index = 0) const;
	bool HasInt32(const char* name, int32 index = 0) const;
	bool HasBool(const char* name, int32 index = 0) const;
	bool HasPointer(const char* name, int32 index = 0) const;
	bool HasMessage(const char* name, int32 index = 0) const;

	// The R5 flattened form. Unflatten from a buffer never reads past size and
	// leaves the message empty when the data is malformed.
	ssize_t FlattenedSize() const;
	status_t Flatten(char* buffer, ssize_t size) const;
	status_t Flatten(BDataIO* stream, ssize_t* size = NULL) const;
	status_t Unflatten(const char* flatBuffer, ssize_t size);
	status_t Unflatten(BDataIO* stream);

private:
	friend bigtime_t BPrivate::PostedAt(const BMessage& message);
	friend void BPrivate::SetPostedAt(BMessage& message, bigtime_t when);

	struct Data;
	std::unique_ptr<Data> data;
};

#endif // CHIRPA_APP_MESSAGE_H

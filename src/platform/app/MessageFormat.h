#ifndef CHIRPA_APP_MESSAGEFORMAT_H
#define CHIRPA_APP_MESSAGEFORMAT_H

#include <list>

#include <SupportDefs.h>
#include <TypeConstants.h>

#include "MessageField.h"

namespace BPrivate {

// The BeOS R5 flattened message: what BMessage::Flatten writes and
// Unflatten reads, kept apart from the message's own interface.
constexpr size_t kHeaderSize = 17;
constexpr size_t kMaximumNameLength = 255;

// The flattened size of a message holding these fields.
size_t FlattenedMessageSize(const std::list<MessageField>& fields);
// Writes into a buffer of FlattenedMessageSize(fields) bytes.
void FlattenMessage(uint32 what, const std::list<MessageField>& fields, uint8* buffer);
// Never reads past size; fails with B_BAD_DATA on malformed data.
status_t UnflattenMessage(
        const uint8* bytes, size_t size, uint32* what, std::list<MessageField>* fields);
// The whole size a message states in its first kHeaderSize bytes.
status_t StreamedMessageSize(const uint8* header, size_t* size);

// Checks an item the program adds, so that whatever is flattened reads back.
status_t CheckNewItem(type_code type, const void* data, ssize_t numBytes);
// Types whose items always have the same size.
bool HasNaturalSize(type_code type);

} // namespace BPrivate

#endif // CHIRPA_APP_MESSAGEFORMAT_H

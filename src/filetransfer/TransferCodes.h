#ifndef CHIRPA_FILETRANSFER_TRANSFERCODES_H
#define CHIRPA_FILETRANSFER_TRANSFERCODES_H

#include <SupportDefs.h>

// The events a TransferManager and its transfers post to their looper. Every
// one carries "cookie" (int32): the invitation cookie that names the
// transfer in this conversation, and "outgoing" (bool): the user sends it.

// A new transfer: "account" (string) the other side (for an outgoing one,
// the conversation's contact until someone accepts), "name" (string) the
// file's name as offered, "size" (int64) bytes.
const uint32 kTransferOffered = 'Mfto';
// The offer was accepted and the two clients are connecting; "account".
const uint32 kTransferAccepted = 'Mfta';
// Bytes moved: "bytes", "size" (int64), "rate" (int64, bytes a second),
// "remaining" (int64, seconds left, -1 while unknown). At most ten a second.
const uint32 kTransferProgress = 'Mftp';
// Every byte arrived and was confirmed: "name" (string) the final file name,
// "path" (string) where it is (the sent file's path for an outgoing one),
// "size" (int64).
const uint32 kTransferCompleted = 'Mftc';
// The transfer ended without the file: "reason" (string) for the user, and
// "declined" (bool) when the other side said no to the offer.
const uint32 kTransferFailed = 'Mftf';

#endif // CHIRPA_FILETRANSFER_TRANSFERCODES_H

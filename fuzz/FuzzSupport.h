#ifndef CHIRPA_FUZZ_FUZZSUPPORT_H
#define CHIRPA_FUZZ_FUZZSUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <String.h>

// What the fuzz targets share: a quiet world (alerts answered at once, the
// settings' complaints kept off the fuzzer's output, no network beyond a
// loopback port that refuses) and the receive loop's way of cutting a stream
// into messages.

// Installs the quiet alert presenter, points CHIRPA_CONFIG at a chirpa.conf
// whose Passport host refuses at once, and the settings folder and session
// bus at private temporary places. Call once, before anything else.
void SetUpQuietWorld();

class BLooper;

// A running looper that drops what it receives, for sessions to post their
// events to; made on first use and kept for the whole run.
BLooper* DroppingObserver();

// "127.0.0.1:port" for a port bound but not listening: connecting is refused
// at once, so no handler can wait on the network.
const std::string& RefusingAddress();

// A private temporary folder made by SetUpQuietWorld.
const std::string& ScratchFolder();

// Cuts bytes as the receive loop does: lines up to "\n" with leading blanks
// removed, a MSG line followed by as many payload bytes as its fourth field
// says. The stream ends (like a lost connection) at an incomplete line or
// payload, or at anything longer than maxFrame.
std::vector<BString> CutMessages(const uint8_t* data, size_t size, int32 maxFrame);

// message with field index (from 1, cut as Split cuts at blanks) replaced by
// value; the message unchanged when it has fewer fields.
BString ReplaceField(const BString& message, int index, const char* value);

// A notification server's message with the addresses of XFR and RNG
// replaced by RefusingAddress(), so no handler reaches the network.
BString Neutralized(const BString& message);

// Writes bytes to path, replacing the file; false on failure.
bool WriteFile(const std::string& path, const uint8_t* data, size_t size);

#endif // CHIRPA_FUZZ_FUZZSUPPORT_H

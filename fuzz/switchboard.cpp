// The switchboard session's message handling: a chat session with a text
// and an invitation queued, fed a stream as the receive loop would feed it.
// The first byte chooses whether the session first takes a switchboard hand-
// over, is subscribed to, or neither, so the queues and held events all run.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "MsnChatSession.h"
#include "MsnMainSession.h"

extern "C" int
LLVMFuzzerInitialize(int* argc, char*** argv)
{
	SetUpQuietWorld();
	return 0;
}


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size == 0)
		return 0;
	uint8_t mode = data[0];
	MsnMainSession owner;
	// Owned by owner, which frees it after stopping its receive thread.
	MsnChatSession* chat = new MsnChatSession("contact@example.com", "Contact", &owner);
	if (mode & 1)
		chat->Subscribe(DroppingObserver());
	if (mode & 2)
		chat->PrepareForSwitchboard();
	chat->SendMessage("queued text");
	chat->Invite("other@example.com");
	for (const BString& message : CutMessages(data + 1, size - 1, MsnSession::kMaxFrameLength))
		chat->HandleMessage(message);
	if (mode & 4)
		chat->Close();
	return 0;
}

// The notification session's dispatcher, fed a stream as the receive loop
// would feed it: lines and MSG payloads go to HandleMessage, with the store
// and the events behind it. Addresses in XFR and RNG point at a port that
// refuses, so no handler reaches the network.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"

namespace {


BString
Neutralized(const BString& message)
{
	BString command = MsnSession::Split(message, 1, ' ');
	if (command == "XFR")
		return ReplaceField(message, 4, RefusingAddress().c_str());
	if (command == "RNG")
		return ReplaceField(message, 3, RefusingAddress().c_str());
	return message;
}

} // namespace


extern "C" int
LLVMFuzzerInitialize(int* argc, char*** argv)
{
	SetUpQuietWorld();
	return 0;
}


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	MsnMainSession session;
	session.Subscribe(DroppingObserver());
	session.GetSessionData()->Subscribe(DroppingObserver());
	for (const BString& message : CutMessages(data, size, MsnSession::kMaxFrameLength))
		session.HandleMessage(Neutralized(message));
	return 0;
}

// The chirpa.conf reader on any file. Whatever the file holds, the values
// handed out stay usable in protocol lines and addresses.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "ServerSettings.h"

namespace {

// Set once at start-up; each input then overwrites the file at this path.
std::string configFile;


// Aborts on a control byte or DEL, and on a space unless blanksAllowed; an empty value passes.
void
CheckClean(const BString& value, bool blanksAllowed)
{
	for (int32 i = 0; i < value.Length(); i++) {
		// Unsigned, so that a byte such as 0xC3 is not negative where char is signed and caught by
		// the test below 0x20.
		unsigned char c = value[i];
		if (c < 0x20 || c == 0x7F || (!blanksAllowed && c == ' '))
			std::abort();
	}
}

} // namespace


extern "C" int
LLVMFuzzerInitialize(int* argc, char*** argv)
{
	SetUpQuietWorld();
	// Needs the folder SetUpQuietWorld made; the name differs from its chirpa.conf, which stays
	// intact.
	configFile = ScratchFolder() + "/fuzzed.conf";
	return 0;
}


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (!WriteFile(configFile, data, size))
		std::abort();
	ServerSettings settings(configFile.c_str());
	CheckClean(settings.DispatchHost(), false);
	CheckClean(settings.NexusHost(), false);
	CheckClean(settings.SiteUrl(), false);
	CheckClean(settings.ChallengeProductId(), false);
	CheckClean(settings.ChallengeKey(), false);
	// A file path may hold spaces.
	CheckClean(settings.CaFile(), true);
	CheckClean(settings.MailDomain(), false);
	if (settings.DispatchPort() < 1 || settings.DispatchPort() > 65535)
		std::abort();
	// Both ends are allowed: 1 and 86400 pass.
	if (settings.PassportTimeout() < 1 || settings.PassportTimeout() > 24 * 60 * 60)
		std::abort();
	return 0;
}

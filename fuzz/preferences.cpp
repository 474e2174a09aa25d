// The settings loader: any bytes as the settings file, read by MsnPreferences
// at start-up and written back when it goes. The keyring is unreachable here
// (the session bus does not exist), as on a desktop without one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include "FuzzSupport.h"
#include "MsnPreferences.h"

namespace {

std::string settingsFile;

} // namespace


extern "C" int
LLVMFuzzerInitialize(int* argc, char*** argv)
{
	SetUpQuietWorld();
	std::string folder = ScratchFolder() + "/settings";
	mkdir(folder.c_str(), 0700);
	settingsFile = folder + "/chirpasettings";
	return 0;
}


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (!WriteFile(settingsFile, data, size))
		std::abort();
	MsnPreferences preferences;
	// Whatever was read, saving writes a file that loads back to the same.
	preferences.Save();
	MsnPreferences reloaded;
	if (reloaded.account != preferences.account
	        || reloaded.initialstatus != preferences.initialstatus
	        || reloaded.groupmethod != preferences.groupmethod
	        || reloaded.sortmethod != preferences.sortmethod
	        || reloaded.displaymethod != preferences.displaymethod)
		std::abort();
	return 0;
}

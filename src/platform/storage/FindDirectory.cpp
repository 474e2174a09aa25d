#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include <Directory.h>
#include <FindDirectory.h>
#include <Path.h>

namespace {

// $HOME, or the account's home folder from the password database when HOME
// is unset or not absolute.
BString
HomeFolder()
{
	const char* home = getenv("HOME");
	if (home != nullptr && home[0] == '/')
		return home;
	std::vector<char> buffer(16384);
	struct passwd entry;
	struct passwd* found = nullptr;
	if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
	        && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
		return found->pw_dir;
	}
	return "";
}

} // namespace


status_t
find_directory(directory_which which, BPath* path, bool createIt)
{
	if (path == nullptr || which != B_USER_SETTINGS_DIRECTORY)
		return B_BAD_VALUE;
	const char* configHome = getenv("XDG_CONFIG_HOME");
	status_t status;
	if (configHome != nullptr && configHome[0] == '/') {
		status = path->SetTo(configHome);
	} else {
		BString home = HomeFolder();
		if (home.IsEmpty())
			return B_ENTRY_NOT_FOUND;
		status = path->SetTo(home.String(), ".config");
	}
	if (status != B_OK || !createIt)
		return status;
	// The folder holds the settings file: private to the user.
	return create_directory(path->Path(), 0700);
}

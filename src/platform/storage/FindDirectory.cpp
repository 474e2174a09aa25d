/*
 * Locates the user's settings, data and downloads folders, and creates them on request.
 * find_directory is the entry point: downloads go through UserDownloadsSetting, which finds its
 * file by way of SettingsFolder, while settings and data share the lookup at the end. HomeFolder
 * supplies the fallback and returns an empty string when no absolute home folder is known, which
 * callers must test before building a path on it.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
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
	// getpwuid_r stores the strings of entry in this buffer, so pw_dir is valid only as long as
	// the buffer lives.
	std::vector<char> buffer(16384);
	struct passwd entry;
	struct passwd* found = nullptr;
	if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
	        && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
		return found->pw_dir;
	}
	return "";
}


status_t
SettingsFolder(BPath* path)
{
	const char* configHome = getenv("XDG_CONFIG_HOME");
	if (configHome != nullptr && configHome[0] == '/')
		return path->SetTo(configHome);
	BString home = HomeFolder();
	if (home.IsEmpty())
		return B_ENTRY_NOT_FOUND;
	return path->SetTo(home.String(), ".config");
}


// The XDG_DOWNLOAD_DIR line of user-dirs.dirs: a quoted "$HOME/..." or
// absolute path; "" when the file or the line is missing or unusable.
BString
UserDownloadsSetting(const BString& home)
{
	BPath settings;
	if (SettingsFolder(&settings) != B_OK || settings.Append("user-dirs.dirs") != B_OK)
		return "";
	FILE* file = fopen(settings.Path(), "re");
	if (file == nullptr)
		return "";
	// The opening quote is part of the key, so an unquoted value does not match, nor does an
	// indented or commented line.
	const std::string key = "XDG_DOWNLOAD_DIR=\"";
	std::string found;
	char line[4096];
	// The loop runs to the end of the file, so the last usable line wins.
	while (fgets(line, sizeof(line), file) != nullptr) {
		std::string text(line);
		while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
			text.pop_back();
		// The size test keeps a line that ends right after the opening quote from passing that
		// quote off as the closing one.
		if (text.compare(0, key.size(), key) != 0 || text.size() <= key.size()
		        || text.back() != '"')
			continue;
		// For XDG_DOWNLOAD_DIR="$HOME/Downloads" the text has 34 characters and the key 18, so 34
		// - 18 - 1 = 15 remain: $HOME/Downloads without the closing quote.
		std::string value = text.substr(key.size(), text.size() - key.size() - 1);
		// The test of the sixth character leaves a name like $HOMEWORK unexpanded; it is then
		// refused below, as it does not start with a slash.
		if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
			value = std::string(home.String()) + value.substr(5);
		// With HOME=/home/user, "$HOME/" becomes "/home/user" and so compares equal to the home
		// folder below. A lone "/" is kept.
		while (value.size() > 1 && value.back() == '/')
			value.pop_back();
		// A folder equal to the home folder means "not set" in this format.
		if (!value.empty() && value[0] == '/' && value != home.String()
		        && value.find_first_of("$\"\\") == std::string::npos) {
			found = value;
		}
	}
	fclose(file);
	return found.c_str();
}

} // namespace


status_t
find_directory(directory_which which, BPath* path, bool createIt)
{
	if (path == nullptr)
		return B_BAD_VALUE;
	if (which == B_USER_DOWNLOADS_DIRECTORY) {
		BString home = HomeFolder();
		BString folder = UserDownloadsSetting(home);
		status_t status;
		if (!folder.IsEmpty())
			status = path->SetTo(folder.String());
		else if (home.IsEmpty())
			return B_ENTRY_NOT_FOUND;
		else
			status = path->SetTo(home.String(), "Downloads");
		if (status != B_OK || !createIt)
			return status;
		return create_directory(path->Path(), 0755);
	}
	// The switch only selects the names, so settings and data follow the same steps; an unknown
	// value returns before path is changed.
	const char* variable;
	const char* underHome;
	switch (which) {
	case B_USER_SETTINGS_DIRECTORY:
		variable = "XDG_CONFIG_HOME";
		underHome = ".config";
		break;
	case B_USER_DATA_DIRECTORY:
		variable = "XDG_DATA_HOME";
		underHome = ".local/share";
		break;
	default:
		return B_BAD_VALUE;
	}
	const char* named = getenv(variable);
	status_t status;
	if (named != nullptr && named[0] == '/') {
		status = path->SetTo(named);
	} else {
		BString home = HomeFolder();
		if (home.IsEmpty())
			return B_ENTRY_NOT_FOUND;
		status = path->SetTo(home.String(), underHome);
	}
	// Without createIt the folder named by path need not exist.
	if (status != B_OK || !createIt)
		return status;
	// The folders hold settings and history: private to the user.
	return create_directory(path->Path(), 0700);
}

#ifndef CHIRPA_TESTS_TEMPCONFIG_H
#define CHIRPA_TESTS_TEMPCONFIG_H

// Header only: it needs the settings library, which only the test programs
// that use it link.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ServerSettings.h"

// A chirpa.conf in a temporary folder, in force (CHIRPA_CONFIG) while the
// object lives; the defaults come back afterwards.
class TempConfig {
public:
	explicit TempConfig(const std::string& text)
	{
		char pattern[] = "/tmp/chirpa-conf.XXXXXX";
		if (mkdtemp(pattern) != NULL)
			folder = pattern;
		path = folder + "/chirpa.conf";
		std::ofstream(path) << text;
		setenv("CHIRPA_CONFIG", path.c_str(), 1);
		ServerSettings::Reload();
	}

	~TempConfig()
	{
		unsetenv("CHIRPA_CONFIG");
		ServerSettings::Reload();
		std::error_code ignored;
		std::filesystem::remove_all(folder, ignored);
	}

	const std::string& Path() const { return path; }

	TempConfig(const TempConfig&) = delete;
	TempConfig& operator=(const TempConfig&) = delete;

private:
	std::string folder;
	std::string path;
};

#endif // CHIRPA_TESTS_TEMPCONFIG_H

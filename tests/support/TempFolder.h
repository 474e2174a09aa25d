#ifndef CHIRPA_TESTS_TEMPFOLDER_H
#define CHIRPA_TESTS_TEMPFOLDER_H

#include <cstdlib>
#include <filesystem>
#include <string>

// A private folder under /tmp, removed again with everything in it (folders
// a test made read-only included).
class TempFolder {
public:
	TempFolder()
	{
		char pattern[] = "/tmp/chirpa-test.XXXXXX";
		if (mkdtemp(pattern) != NULL)
			path = pattern;
	}
	~TempFolder()
	{
		namespace fs = std::filesystem;
		std::error_code ignored;
		for (auto it = fs::recursive_directory_iterator(path, ignored);
		        it != fs::recursive_directory_iterator(); it.increment(ignored)) {
			if (it->is_directory(ignored))
				fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
		}
		fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
		fs::remove_all(path, ignored);
	}
	TempFolder(const TempFolder&) = delete;
	TempFolder& operator=(const TempFolder&) = delete;

	std::string path;
};

#endif // CHIRPA_TESTS_TEMPFOLDER_H

/*
 * Lets a test put files into a scratch folder of its own, read them back byte for byte and count
 * what has arrived there.
 */
#ifndef CHIRPA_TESTS_TRANSFERTESTSUPPORT_H
#define CHIRPA_TESTS_TRANSFERTESTSUPPORT_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A temporary folder, removed with what is in it when the object goes.
class TempFolder {
public:
	TempFolder()
	{
		// mkdtemp replaces the X characters in place, so this has to be a writable array, not a
		// pointer to a literal.
		char pattern[] = "/tmp/chirpa-transfer.XXXXXX";
		if (mkdtemp(pattern) != NULL)
			path = pattern;
	}
	~TempFolder()
	{
		// With an error code given, remove_all reports a failure here instead of throwing out of
		// the destructor.
		std::error_code ignored;
		std::filesystem::remove_all(path, ignored);
	}
	const std::string& Path() const { return path; }
	std::string File(const std::string& name) const { return path + "/" + name; }
	void Write(const std::string& name, const std::string& bytes) const
	{
		std::ofstream(File(name), std::ios::binary) << bytes;
	}
	std::string Read(const std::string& name) const
	{
		std::ifstream in(File(name), std::ios::binary);
		std::stringstream bytes;
		bytes << in.rdbuf();
		return bytes.str();
	}
	int Count() const
	{
		int count = 0;
		for (const auto& entry : std::filesystem::directory_iterator(path)) {
			(void)entry;
			count++;
		}
		return count;
	}

private:
	std::string path;
};

#endif // CHIRPA_TESTS_TRANSFERTESTSUPPORT_H

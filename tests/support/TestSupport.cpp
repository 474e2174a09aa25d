/*
 * Gives tests bounded waiting, thread counts read from /proc, whole-file access and readable text
 * for message codes. The functions share no state and can be called in any order. A file that
 * cannot be opened or examined yields an empty string or 0.
 */
#include "TestSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/stat.h>

#include "EventCodes.h"


bool
WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
        std::chrono::milliseconds step)
{
	auto deadline = std::chrono::steady_clock::now() + limit;
	while (!condition()) {
		if (std::chrono::steady_clock::now() > deadline)
			return condition();
		std::this_thread::sleep_for(step);
	}
	return true;
}


int
CountThreads(const char* name)
{
	int count = 0;
	std::error_code error;
	for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
		if (name != NULL) {
			std::ifstream comm(task.path() / "comm");
			std::string taskName;
			// The kernel keeps at most 15 characters of a thread name, so a longer name never
			// matches.
			std::getline(comm, taskName);
			if (taskName != name)
				continue;
		}
		count++;
	}
	return count;
}


std::string
ReadFile(const std::string& path)
{
	std::ifstream file(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}


void
WriteFile(const std::string& path, const std::string& bytes)
{
	std::ofstream(path, std::ios::binary) << bytes;
}


unsigned
ModeOf(const std::string& path)
{
	struct stat info;
	if (stat(path.c_str(), &info) != 0)
		return 0;
	// Drops the file type: 0100644 becomes 0644.
	return info.st_mode & 07777;
}


std::string
CodeWord(uint32 what)
{
	std::string word;
	// Highest byte first: 0x4D636C73 gives 4D, 63, 6C, 73, "Mcls".
	for (int shift = 24; shift >= 0; shift -= 8)
		word += char((what >> shift) & 0xFF);
	return word;
}


std::string
EventCodes(const std::vector<BMessage>& events,
        const std::function<std::string(const BMessage&)>& detail)
{
	std::string text;
	for (const BMessage& event : events) {
		if (event.what == kLogLine)
			continue;
		if (!text.empty())
			text += " ";
		text += CodeWord(event.what);
		if (detail)
			text += detail(event);
	}
	return text;
}

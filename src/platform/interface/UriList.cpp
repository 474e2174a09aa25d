/*
 * Turns the text of a drop into local paths. PathsFromUriList cuts it into lines and PathOfLine
 * judges each by itself, an empty string meaning that the line is left out; order and duplicates
 * are kept.
 */
#include <cstring>
#include <string>
#include <vector>

#include "UriList.h"

namespace {

int
HexValue(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}


// The path of one line, or "" when it names no local file.
std::string
PathOfLine(const std::string& line)
{
	if (line.empty() || line[0] == '#')
		return "";
	// A plain path is taken as it stands, without decoding: "/a%20b" keeps its "%20".
	if (line[0] == '/')
		return line.find('\0') == std::string::npos ? line : "";
	static const char kScheme[] = "file:";
	if (line.size() < 5 || strncasecmp(line.c_str(), kScheme, 5) != 0)
		return "";
	std::string rest = line.substr(5);
	// file:///path, file://localhost/path, or the short file:/path.
	if (rest.rfind("//", 0) == 0) {
		// The search starts behind the two slashes. In "//localhost/tmp/a" it finds index 11,
		// which gives the host "localhost" and the rest "/tmp/a".
		size_t slash = rest.find('/', 2);
		if (slash == std::string::npos)
			return "";
		std::string host = rest.substr(2, slash - 2);
		if (!host.empty() && strcasecmp(host.c_str(), "localhost") != 0)
			return "";
		rest = rest.substr(slash);
	}
	if (rest.empty() || rest[0] != '/')
		return "";
	std::string path;
	for (size_t i = 0; i < rest.size(); i++) {
		// "%20" becomes 2 * 16 + 0 = 32, a space. An incomplete or malformed escape is copied
		// literally.
		if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0
		        && HexValue(rest[i + 2]) >= 0) {
			char byte = static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
			if (byte == '\0')
				return "";
			path += byte;
			i += 2;
		} else {
			path += rest[i];
		}
	}
	return path;
}

} // namespace


std::vector<std::string>
BPrivate::PathsFromUriList(const char* text, size_t length)
{
	std::vector<std::string> paths;
	if (text == NULL)
		return paths;
	std::string all(text, length);
	size_t start = 0;
	while (start <= all.size()) {
		size_t end = all.find('\n', start);
		// The last line needs no line break.
		if (end == std::string::npos)
			end = all.size();
		std::string line = all.substr(start, end - start);
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		std::string path = PathOfLine(line);
		if (!path.empty())
			paths.push_back(path);
		start = end + 1;
	}
	return paths;
}

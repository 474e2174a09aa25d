/*
 * Turns path text into one absolute, normalized form without looking at the files it names. SetTo
 * joins path and leaf and hands them to Normalize; Append, GetParent and the constructor from text
 * go through SetTo. A path with status B_OK therefore starts with a slash and has no empty, "." or
 * ".." part, which GetParent and Leaf rely on when they search for the last slash.
 */
#include <string>
#include <vector>

#include <unistd.h>

#include <Path.h>

namespace {

// An absolute path without empty or "." parts, ".." taken lexically; a
// relative one is taken from the working folder.
bool
Normalize(const char* input, std::string& output)
{
	std::string text(input);
	if (text.empty())
		return false;
	if (text[0] != '/') {
		std::vector<char> buffer(4096);
		if (getcwd(buffer.data(), buffer.size()) == nullptr)
			return false;
		text = std::string(buffer.data()) + "/" + text;
	}
	std::vector<std::string> parts;
	size_t start = 0;
	// "/a/./b/../c" collects a and b, drops b at "..", adds c and gives "/a/c". A trailing slash
	// yields one last empty part, which is skipped.
	while (start <= text.size()) {
		size_t end = text.find('/', start);
		if (end == std::string::npos)
			end = text.size();
		std::string part = text.substr(start, end - start);
		if (part == "..") {
			// At the root there is nothing to drop, so "/../a" becomes "/a".
			if (!parts.empty())
				parts.pop_back();
		} else if (!part.empty() && part != ".") {
			parts.push_back(part);
		}
		start = end + 1;
	}
	// With no parts left, the result is just "/".
	output.assign(1, '/');
	for (size_t i = 0; i < parts.size(); i++) {
		if (i > 0)
			output.push_back('/');
		output.append(parts[i]);
	}
	return true;
}

} // namespace


BPath::BPath()
    : status(B_NO_INIT)
{
}


BPath::BPath(const char* path, const char* leaf)
    : status(B_NO_INIT)
{
	SetTo(path, leaf);
}


BPath::BPath(const BPath& other) = default;


BPath& BPath::operator=(const BPath& other) = default;


status_t
BPath::InitCheck() const
{
	return status;
}


status_t
BPath::SetTo(const char* newPath, const char* leaf)
{
	std::string joined(newPath == nullptr ? "" : newPath);
	if (leaf != nullptr && leaf[0] != '\0') {
		if (leaf[0] == '/') {
			status = B_BAD_VALUE;
			return status;
		}
		joined += "/";
		joined += leaf;
	}
	std::string normalized;
	if (!Normalize(joined.c_str(), normalized)) {
		path = "";
		status = B_BAD_VALUE;
		return status;
	}
	path = normalized.c_str();
	status = B_OK;
	return status;
}


status_t
BPath::Append(const char* leaf)
{
	if (status != B_OK)
		return status;
	if (leaf == nullptr || leaf[0] == '\0')
		return B_OK;
	// Unlike SetTo, which sets status to B_BAD_VALUE for such a leaf, this leaves the object as it
	// was.
	if (leaf[0] == '/')
		return B_BAD_VALUE;
	BString current(path);
	return SetTo(current.String(), leaf);
}


status_t
BPath::GetParent(BPath* parent) const
{
	if (parent == nullptr)
		return B_BAD_VALUE;
	if (status != B_OK)
		return status;
	if (path == "/")
		return B_ENTRY_NOT_FOUND;
	BString folder;
	// "/a/b" is cut at offset 2 to "/a"; "/a" is cut at offset 0 to nothing, which stands for the
	// root.
	path.CopyInto(folder, 0, path.FindLast('/'));
	return parent->SetTo(folder.IsEmpty() ? "/" : folder.String());
}


const char*
BPath::Path() const
{
	return status == B_OK ? path.String() : nullptr;
}


const char*
BPath::Leaf() const
{
	if (status != B_OK)
		return nullptr;
	// The pointer reaches into path, so it must not be kept across a change of this object. For
	// "/" it is the empty string.
	return path.String() + path.FindLast('/') + 1;
}

/*
 * Holds options in memory as an ordered list of lines and moves them between a text file and typed
 * getters and setters. Both constructors load the file once; after that the getters look values up
 * through _Find, the setters change them through _Set, and Save writes the whole list back.
 * linesLock covers the list and the changed flag, and is released before Save touches the disk.
 * Comments and unknown keys travel in the same list, which is how they keep their place in the
 * file.
 */
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <File.h>
#include <FindDirectory.h>
#include <Path.h>

#include "AtomicFile.h"
#include "ChirpaPreferences.h"
#include "KeyValueLine.h"

namespace {

const char* const kFileName = "chirpa-preferences";

// The file holds a few dozen short lines; reading stops here, and the lines
// that fit are kept, so a huge or endless file costs no more than this.
const size_t kMaximumFileSize = 64 * 1024;


// An empty key is refused because an empty Line::key marks a comment. Leaving out '=', '#' and
// blanks means a written line splits back into the same key and is never taken for a comment.
bool
IsKey(const BString& key)
{
	if (key.IsEmpty())
		return false;
	for (int32 i = 0; i < key.Length(); i++) {
		char c = key[i];
		if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
		            || c == '-' || c == '.'))
			return false;
	}
	return true;
}


bool
HasControlCharacter(const BString& text)
{
	for (int32 i = 0; i < text.Length(); i++) {
		// Unsigned, or the bytes of UTF-8 text above 0x7F could be negative and count as control
		// characters.
		unsigned char c = text[i];
		if (c < 0x20 || c == 0x7F)
			return true;
	}
	return false;
}


bool
ParseInt32(const BString& text, int32* number)
{
	int32 i = 0;
	bool negative = false;
	if (i < text.Length() && (text[i] == '-' || text[i] == '+')) {
		negative = text[i] == '-';
		i++;
	}
	// Ten digits are enough for 2147483647 and cannot overflow the 64-bit sum. Leading zeros count
	// too, so eleven digits are refused whatever their value, as is a sign alone.
	if (i == text.Length() || text.Length() - i > 10)
		return false;
	int64 result = 0;
	for (; i < text.Length(); i++) {
		if (text[i] < '0' || text[i] > '9')
			return false;
		result = result * 10 + (text[i] - '0');
	}
	if (negative)
		result = -result;
	// Checked after the sign is applied, so "-2147483648" passes while "2147483648" does not.
	if (result < INT32_MIN || result > INT32_MAX)
		return false;
	*number = int32(result);
	return true;
}

} // namespace


ChirpaPreferences::ChirpaPreferences()
    : path(FilePath())
    , pathIsDefault(true)
    , changed(false)
{
	_Load();
}


ChirpaPreferences::ChirpaPreferences(const char* path)
    : path(path)
    , pathIsDefault(false)
    , changed(false)
{
	_Load();
}


ChirpaPreferences::~ChirpaPreferences()
{
	bool unsaved;
	{
		// The lock must be gone before Save is called: Save takes it again, and a std::mutex
		// cannot be locked twice by one thread.
		std::lock_guard<std::mutex> lock(linesLock);
		unsaved = changed;
	}
	if (unsaved)
		Save();
}


BString
ChirpaPreferences::FilePath()
{
	BPath folder;
	if (find_directory(B_USER_SETTINGS_DIRECTORY, &folder) != B_OK
	        || folder.Append(kFileName) != B_OK)
		return "";
	return folder.Path();
}


bool
ChirpaPreferences::GetBool(const char* key, bool defaultValue) const
{
	BString value;
	if (!_Find(key, &value))
		return defaultValue;
	// Only this copy is lowered, so "TRUE" counts as true while the file keeps its spelling.
	value.ToLower();
	if (value == "true" || value == "yes" || value == "on" || value == "1")
		return true;
	if (value == "false" || value == "no" || value == "off" || value == "0")
		return false;
	return defaultValue;
}


int32
ChirpaPreferences::GetInt32(const char* key, int32 defaultValue, int32 low, int32 high) const
{
	BString value;
	int32 number;
	// The order matters: number is set only once ParseInt32 succeeds. A value out of range is not
	// clamped: with 1..10, a stored 11 gives the default, not 10.
	if (!_Find(key, &value) || !ParseInt32(value, &number) || number < low || number > high)
		return defaultValue;
	return number;
}


BString
ChirpaPreferences::GetString(const char* key, const char* defaultValue) const
{
	BString value;
	if (!_Find(key, &value))
		return defaultValue;
	return value;
}


void
ChirpaPreferences::SetBool(const char* key, bool value)
{
	_Set(key, value ? "true" : "false");
}


void
ChirpaPreferences::SetInt32(const char* key, int32 value)
{
	BString text;
	text << value;
	_Set(key, text);
}


void
ChirpaPreferences::SetString(const char* key, const char* value)
{
	BString text;
	// NULL is stored as an empty value.
	for (const char* c = value != NULL ? value : ""; *c != '\0'; c++) {
		unsigned char byte = *c;
		text << (byte < 0x20 || byte == 0x7F ? ' ' : *c);
	}
	// Blanks around a value do not survive a read, so none are written.
	_Set(key, KeyValueLine::Trimmed(text));
}


status_t
ChirpaPreferences::Save()
{
	if (path.IsEmpty())
		return B_ENTRY_NOT_FOUND;

	BString text;
	{
		std::lock_guard<std::mutex> lock(linesLock);
		for (const Line& line : lines) {
			if (line.key.IsEmpty())
				text << line.value << "\n";
			else
				text << line.key << " = " << line.value << "\n";
		}
		// Cleared under the same lock that guarded the copying, so a setter running during the
		// write marks the list changed again and its value is left for the next save.
		changed = false;
	}

	BPath file(path.String());
	BPath folder;
	status_t status = file.InitCheck();
	if (status == B_OK)
		status = file.GetParent(&folder);
	// Only the settings folder is made on demand; a test's own path must exist.
	if (status == B_OK && pathIsDefault) {
		BPath settings;
		status = find_directory(B_USER_SETTINGS_DIRECTORY, &settings, true);
	}
	if (status == B_OK)
		status = AtomicFile::Write(folder.Path(), file.Leaf(), text.String(), text.Length());
	if (status != B_OK) {
		// The text did not reach the file, so the flag is set again and a later save, at the
		// latest the destructor's, has another try.
		std::lock_guard<std::mutex> lock(linesLock);
		changed = true;
	}
	return status;
}


void
ChirpaPreferences::_Load()
{
	if (path.IsEmpty())
		return;
	BFile file(path.String(), B_READ_ONLY);
	if (file.InitCheck() != B_OK)
		return;
	std::vector<char> bytes(kMaximumFileSize);
	ssize_t got = file.ReadAt(0, bytes.data(), bytes.size());
	if (got <= 0)
		return;
	bytes.resize(size_t(got));
	// A file cut off at the bound loses its partial last line, not the rest.
	bool cutOff = size_t(got) == kMaximumFileSize;
	// A file of exactly 65536 bytes fills the buffer but is complete; one more byte to read tells
	// the two cases apart.
	if (cutOff) {
		char probe;
		cutOff = file.ReadAt(off_t(got), &probe, 1) == 1;
	}

	std::lock_guard<std::mutex> lock(linesLock);
	int32 number = 1;
	size_t start = 0;
	while (start < bytes.size()) {
		size_t end = start;
		while (end < bytes.size() && bytes[end] != '\n')
			end++;
		// A last line without a line break is dropped only when the file was cut off; otherwise it
		// is parsed like the others.
		if (end == bytes.size() && cutOff) {
			fprintf(stderr, "%s: longer than %zu bytes, the rest is ignored\n", path.String(),
			        kMaximumFileSize);
			break;
		}
		BString line(bytes.data() + start, int32(end - start));
		// The string ends at the first NUL, so a length shorter than the line gives one away.
		if (size_t(line.Length()) != end - start)
			fprintf(stderr, "%s:%d: line holds a NUL byte, skipped\n", path.String(), number);
		else
			_ParseLine(line, number);
		start = end + 1;
		number++;
	}
}


// Called with linesLock held.
void
ChirpaPreferences::_ParseLine(const BString& rawLine, int32 number)
{
	BString line = KeyValueLine::Trimmed(rawLine);
	if (line.IsEmpty())
		return;
	if (line[0] == '#') {
		if (!HasControlCharacter(line))
			lines.push_back({ "", line });
		return;
	}
	BString key, value;
	// The result needs no check: when there is no '=' or nothing before it, key stays empty and
	// IsKey refuses it.
	KeyValueLine::Split(line, &key, &value);
	if (!IsKey(key) || HasControlCharacter(value)) {
		fprintf(stderr, "%s:%d: not a \"key = value\" line, skipped\n", path.String(), number);
		return;
	}
	// A key given twice keeps its last value, in the place of its first.
	for (Line& known : lines) {
		if (known.key == key) {
			known.value = value;
			return;
		}
	}
	lines.push_back({ key, value });
}


bool
ChirpaPreferences::_Find(const char* key, BString* value) const
{
	std::lock_guard<std::mutex> lock(linesLock);
	for (const Line& line : lines) {
		// Comment lines have an empty key and must not answer a search for "".
		if (!line.key.IsEmpty() && line.key == key) {
			*value = line.value;
			return true;
		}
	}
	return false;
}


void
ChirpaPreferences::_Set(const char* key, const BString& value)
{
	// A refused key is dropped without a word and leaves changed as it was. It also keeps the
	// search below from matching a comment line.
	if (!IsKey(key))
		return;
	std::lock_guard<std::mutex> lock(linesLock);
	// Set even when the new value equals the old one.
	changed = true;
	for (Line& line : lines) {
		if (line.key == key) {
			line.value = value;
			return;
		}
	}
	lines.push_back({ key, value });
}

/*
 * Builds a set of server names, limits and waiting times from built-in defaults, overridden line
 * by line from a text file, and shares one set with the whole process. Load reads the file,
 * ParseLine cuts each line, and SetValue checks the value and stores it; a refused value leaves
 * the field as it was. Current hands out the shared set, loading it on the first call, and Reload
 * puts a newly built set in its place. Sets are filled only while they are constructed, so readers
 * need no lock once they have a reference.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include <File.h>
#include <FindDirectory.h>
#include <Path.h>

#include "KeyValueLine.h"
#include "ServerSettings.h"

namespace {

// A file this large is not a settings file; it is refused rather than read.
const off_t kMaxFileSize = 1024 * 1024;

const int32 kMaxPassportTimeout = 24 * 60 * 60;
const int32 kMinPingInterval = 5;
// Also the upper limit for signin_timeout.
const int32 kMaxPingInterval = 60 * 60;
const int32 kMaxReconnectDelay = 24 * 60 * 60;

// Held while a set is added to Loaded() and published in current; readers that find a published
// set do not take it.
std::mutex currentLock;
std::atomic<const ServerSettings*> current { nullptr };


// Every loaded set stays alive for the whole run, so a reference handed out by
// Current() never dangles, not even after Reload() or while the process exits.
std::vector<std::unique_ptr<ServerSettings>>&
Loaded()
{
	static auto* loaded = new std::vector<std::unique_ptr<ServerSettings>>;
	return *loaded;
}


// Values go into protocol lines and addresses: no control characters, and no
// blanks unless the value is a file name.
bool
IsCleanValue(const BString& value, bool blanksAllowed)
{
	for (int32 i = 0; i < value.Length(); i++) {
		unsigned char c = value[i];
		if (c < 0x20 || c == 0x7F || (!blanksAllowed && c == ' '))
			return false;
	}
	return true;
}


// The text with control characters shown as '?', for messages.
BString
Printable(const BString& text)
{
	BString result(text);
	for (int32 i = 0; i < result.Length(); i++) {
		unsigned char c = result[i];
		if (c < 0x20 || c == 0x7F) {
			// One character goes out and one comes in at the same place, so the length and the
			// index stay right.
			result.Remove(i, 1);
			result.Insert('?', 1, i);
		}
	}
	return result;
}


bool
ParseNumber(const BString& value, int32 low, int32 high, int32* number)
{
	// Nine digits at most, since 999999999 still fits an int32 and the sum below cannot overflow.
	// Signs are refused as non-digits, and number is written only on success.
	if (value.IsEmpty() || value.Length() > 9)
		return false;
	int32 result = 0;
	for (int32 i = 0; i < value.Length(); i++) {
		if (value[i] < '0' || value[i] > '9')
			return false;
		result = result * 10 + (value[i] - '0');
	}
	if (result < low || result > high)
		return false;
	*number = result;
	return true;
}

} // namespace


// caFile is not listed and so starts empty, which means no extra CA file.
ServerSettings::ServerSettings()
    : dispatchHost("messenger.hotmail.com")
    , dispatchPort(1863)
    , nexusHost("nexus.passport.com")
    , siteUrl("http://messenger.msn.com")
    , challengeProductId("msmsgs@msnmsgr.com")
    , challengeKey("Q1P7W2E4J9R8U3S5")
    , mailDomain("hotmail.com")
    , passportTimeout(120)
    , pingInterval(60)
    , signinTimeout(30)
    , reconnectMaxDelay(300)
{
}


// The defaults are set first, so whatever the file leaves out or gets wrong keeps its default. An
// empty path, which FilePath returns when it finds no settings folder, loads nothing.
ServerSettings::ServerSettings(const char* path)
    : ServerSettings()
{
	if (path != nullptr && path[0] != '\0')
		Load(path);
}


const ServerSettings&
ServerSettings::Current()
{
	// The acquire pairs with the release store below: a thread that sees the pointer also sees the
	// finished fields behind it.
	if (const ServerSettings* settings = current.load(std::memory_order_acquire))
		return *settings;
	std::lock_guard<std::mutex> lock(currentLock);
	// Looked at again under the lock, because another thread may have loaded the set while this
	// one waited.
	if (current.load(std::memory_order_relaxed) == nullptr) {
		Loaded().push_back(std::make_unique<ServerSettings>(FilePath().String()));
		current.store(Loaded().back().get(), std::memory_order_release);
	}
	return *current.load(std::memory_order_relaxed);
}


void
ServerSettings::Reload()
{
	BString path = FilePath();
	// The file is read before the lock is taken, so a slow disk does not hold up threads waiting
	// for it.
	auto settings = std::make_unique<ServerSettings>(path.String());
	std::lock_guard<std::mutex> lock(currentLock);
	Loaded().push_back(std::move(settings));
	current.store(Loaded().back().get(), std::memory_order_release);
}


BString
ServerSettings::FilePath()
{
	// For tests and private servers: the one environment variable the client
	// reads.
	const char* named = getenv("CHIRPA_CONFIG");
	// A variable that is set but empty counts as not set.
	if (named != nullptr && named[0] != '\0')
		return named;
	BPath path;
	if (find_directory(B_USER_SETTINGS_DIRECTORY, &path) != B_OK
	        || path.Append("chirpa.conf") != B_OK) {
		return "";
	}
	return path.Path();
}


void
ServerSettings::Load(const char* path)
{
	BFile file(path, B_READ_ONLY);
	status_t status = file.InitCheck();
	// The file is optional, so its absence is not reported, unlike other failures.
	if (status == B_ENTRY_NOT_FOUND)
		return;
	off_t size = 0;
	if (status == B_OK)
		status = file.GetSize(&size);
	if (status != B_OK) {
		fprintf(stderr, "%s: cannot be read, using the default servers\n", path);
		return;
	}
	if (size > kMaxFileSize) {
		fprintf(stderr, "%s: too large, using the default servers\n", path);
		return;
	}
	std::vector<char> bytes(size);
	ssize_t read = file.ReadAt(0, bytes.data(), bytes.size());
	if (read < 0) {
		fprintf(stderr, "%s: cannot be read, using the default servers\n", path);
		return;
	}
	// Fewer bytes may arrive than GetSize promised, for instance when the file shrank in between;
	// only those read are parsed.
	bytes.resize(read);

	int32 number = 1;
	size_t start = 0;
	while (start < bytes.size()) {
		size_t end = start;
		while (end < bytes.size() && bytes[end] != '\n')
			end++;
		BString line;
		line.Append(BString(bytes.data() + start, static_cast<int32>(end - start)));
		// The string stops at a NUL byte, so a shorter length shows that the line held one.
		if (static_cast<size_t>(line.Length()) != end - start)
			fprintf(stderr, "%s:%d: line holds a NUL byte, skipped\n", path, number);
		else
			ParseLine(line, path, number);
		// Without a final line break this goes one past the size: for "a=1", end is 3 and start
		// becomes 4, which ends the loop.
		start = end + 1;
		number++;
	}
}


void
ServerSettings::ParseLine(const BString& rawLine, const char* path, int32 number)
{
	BString line = KeyValueLine::Trimmed(rawLine);
	if (line.IsEmpty() || line[0] == '#')
		return;
	BString key, value;
	if (!KeyValueLine::Split(line, &key, &value)) {
		fprintf(stderr, "%s:%d: not a \"key = value\" line, skipped\n", path, number);
		return;
	}
	bool known = false;
	if (SetValue(key, value, &known))
		return;
	// A known key equals one of the fixed names and can be printed as it is; an unknown one is
	// text from the file and goes through Printable.
	if (known)
		fprintf(stderr, "%s:%d: bad value for %s, skipped\n", path, number, key.String());
	else
		fprintf(stderr, "%s:%d: unknown key \"%s\", skipped\n", path, number,
		        Printable(key).String());
}


// Sets known before the value is checked, so ParseLine can tell a bad value from an unknown key.
// With "ping_interval = 4" known is true, ParseNumber refuses 4 as below 5, and the interval stays
// as it was. A key given twice keeps its last valid value.
bool
ServerSettings::SetValue(const BString& key, const BString& value, bool* known)
{
	struct Text {
		const char* key;
		BString* field;
		bool emptyAllowed;
		bool blanksAllowed;
	} texts[] = {
		{ "dispatch_host", &dispatchHost, false, false },
		{ "nexus_host", &nexusHost, false, false },
		{ "site_url", &siteUrl, false, false },
		{ "challenge_product_id", &challengeProductId, false, false },
		{ "challenge_key", &challengeKey, false, false },
		{ "ca_file", &caFile, true, true },
		{ "mail_domain", &mailDomain, false, false },
	};
	for (const Text& text : texts) {
		if (key != text.key)
			continue;
		*known = true;
		// Only ca_file may be empty, which also undoes an earlier line that named a file.
		if ((value.IsEmpty() && !text.emptyAllowed) || !IsCleanValue(value, text.blanksAllowed))
			return false;
		*text.field = value;
		return true;
	}
	if (key == "dispatch_port") {
		*known = true;
		return ParseNumber(value, 1, 65535, &dispatchPort);
	}
	if (key == "passport_timeout") {
		*known = true;
		return ParseNumber(value, 1, kMaxPassportTimeout, &passportTimeout);
	}
	if (key == "signin_timeout") {
		*known = true;
		return ParseNumber(value, 1, kMaxPingInterval, &signinTimeout);
	}
	if (key == "ping_interval") {
		*known = true;
		return ParseNumber(value, kMinPingInterval, kMaxPingInterval, &pingInterval);
	}
	if (key == "reconnect_max_delay") {
		*known = true;
		return ParseNumber(value, 1, kMaxReconnectDelay, &reconnectMaxDelay);
	}
	return false;
}


// The text getters return copies, so what a caller does with the result cannot change the shared
// set.
BString
ServerSettings::DispatchHost() const
{
	return dispatchHost;
}


int32
ServerSettings::DispatchPort() const
{
	return dispatchPort;
}


BString
ServerSettings::NexusHost() const
{
	return nexusHost;
}


BString
ServerSettings::SiteUrl() const
{
	return siteUrl;
}


BString
ServerSettings::ChallengeProductId() const
{
	return challengeProductId;
}


BString
ServerSettings::ChallengeKey() const
{
	return challengeKey;
}


BString
ServerSettings::CaFile() const
{
	return caFile;
}


BString
ServerSettings::MailDomain() const
{
	return mailDomain;
}


int32
ServerSettings::PassportTimeout() const
{
	return passportTimeout;
}


int32
ServerSettings::PingInterval() const
{
	return pingInterval;
}


int32
ServerSettings::SigninTimeout() const
{
	return signinTimeout;
}


int32
ServerSettings::ReconnectMaxDelay() const
{
	return reconnectMaxDelay;
}

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <Alert.h>
#include <Looper.h>

#include "FuzzSupport.h"
#include "MsnSession.h"
#include "ServerSettings.h"

namespace {

class QuietPresenter : public BAlertPresenter {
public:
	int32 Present(const BAlert& alert, bool synchronous) override { return 0; }
};


std::string scratch;
std::string refusing;


// Binds a loopback port without listening on it: a connection to it is
// refused. The socket stays open for the whole run.
std::string
MakeRefusingAddress()
{
	int fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0
	        || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
		perror("fuzz: refusing port");
		std::abort();
	}
	return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}


// The number at the start of text as the receive loop reads it, kept within
// int.
int64_t
LeadingNumber(const BString& text)
{
	errno = 0;
	long long value = std::strtoll(text.String(), NULL, 10);
	if (value > INT_MAX)
		return INT_MAX;
	if (value < INT_MIN)
		return INT_MIN;
	return value;
}


void
AppendBytes(BString* text, const uint8_t* bytes, size_t count)
{
	for (size_t i = 0; i < count; i++)
		text->Append(char(bytes[i]), 1);
}

} // namespace


void
SetUpQuietWorld()
{
	static QuietPresenter presenter;
	BAlert::SetPresenter(&presenter);

	// In memory where there is a tmpfs: the settings are synced to disk on
	// every save, which would otherwise set the pace.
	char inMemory[] = "/dev/shm/chirpa-fuzz-XXXXXX";
	char onDisk[] = "/tmp/chirpa-fuzz-XXXXXX";
	char* folder = mkdtemp(inMemory);
	if (folder == NULL)
		folder = mkdtemp(onDisk);
	if (folder == NULL) {
		perror("fuzz: scratch folder");
		std::abort();
	}
	scratch = folder;
	std::atexit([] {
		std::error_code ignored;
		std::filesystem::remove_all(scratch, ignored);
	});
	refusing = MakeRefusingAddress();

	std::string config = scratch + "/chirpa.conf";
	std::string text = "nexus_host = " + refusing + "\npassport_timeout = 1\n";
	if (!WriteFile(config, reinterpret_cast<const uint8_t*>(text.data()), text.size()))
		std::abort();
	setenv("CHIRPA_CONFIG", config.c_str(), 1);
	setenv("XDG_CONFIG_HOME", (scratch + "/settings").c_str(), 1);
	// The keyring fails at once instead of reaching a desktop's store.
	setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + scratch + "/no-bus").c_str(), 1);
	ServerSettings::Reload();

	// The settings reader complains about bad lines on standard error; the
	// fuzzer's own output and the sanitizers' reports use the descriptor, not
	// this stream, and keep reaching the terminal.
	FILE* sink = fopen("/dev/null", "w");
	if (sink != NULL)
		stderr = sink;
}


BLooper*
DroppingObserver()
{
	static BLooper* observer = [] {
		BLooper* looper = new BLooper("fuzz observer");
		looper->Run();
		return looper;
	}();
	return observer;
}


const std::string&
RefusingAddress()
{
	return refusing;
}


const std::string&
ScratchFolder()
{
	return scratch;
}


std::vector<BString>
CutMessages(const uint8_t* data, size_t size, int32 maxFrame)
{
	std::vector<BString> messages;
	size_t position = 0;
	while (position < size) {
		size_t end = position;
		while (end < size && data[end] != '\n')
			end++;
		if (end >= size || end - position + 1 > size_t(maxFrame))
			break;
		size_t start = position;
		while (start <= end && data[start] == ' ')
			start++;
		// Byte by byte, as the loop reads: a NUL is kept, not an end.
		BString text;
		AppendBytes(&text, data + start, end + 1 - start);
		position = end + 1;
		if (MsnSession::Split(text, 1, ' ') == "MSG") {
			int64_t length = LeadingNumber(MsnSession::Split(text, 4, ' '));
			if (length > maxFrame || (length > 0 && size_t(length) > size - position))
				break;
			if (length > 0) {
				AppendBytes(&text, data + position, size_t(length));
				position += size_t(length);
			}
		}
		messages.push_back(text);
	}
	return messages;
}


BString
ReplaceField(const BString& message, int index, const char* value)
{
	// Fields as Split cuts them: a carriage return ends one too.
	int32 start = 0;
	for (int field = 1; field < index; field++) {
		while (start < message.Length() && message[start] != ' ' && message[start] != '\r')
			start++;
		if (start >= message.Length())
			return message;
		start++;
	}
	int32 end = start;
	while (end < message.Length() && message[end] != ' ' && message[end] != '\r')
		end++;
	BString result;
	message.CopyInto(result, 0, start);
	result << value;
	BString rest;
	message.CopyInto(rest, end, message.Length() - end);
	result << rest;
	return result;
}


bool
WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	if (fd < 0)
		return false;
	size_t done = 0;
	while (done < size) {
		ssize_t written = write(fd, data + done, size - done);
		if (written <= 0) {
			close(fd);
			return false;
		}
		done += size_t(written);
	}
	return close(fd) == 0;
}


BString
Neutralized(const BString& message)
{
	BString command = MsnSession::Split(message, 1, ' ');
	if (command == "XFR")
		return ReplaceField(message, 4, RefusingAddress().c_str());
	if (command == "RNG")
		return ReplaceField(message, 3, RefusingAddress().c_str());
	return message;
}

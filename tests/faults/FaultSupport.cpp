/*
 * Stages faults for the tests and turns what they leave behind into plain strings and lists to
 * compare. The helpers share no state, but taking a write fault role changes the whole process:
 * nothing here puts the user, the groups or the file size limit back, so it belongs in a child
 * process.
 */
#include "FaultSupport.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <List.h>

#include "ChildTest.h"
#include "Contact.h"
#include "EventCodes.h"
#include "MsnMainSessionData.h"
#include "ScriptedPeer.h"
#include "ServerSettings.h"

RefusingPort::RefusingPort()
    : fd(socket(AF_INET, SOCK_STREAM, 0))
    , port(0)
{
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// Port 0 in the address lets the kernel pick a free port, and getsockname then tells which. If
	// a step fails, port stays 0.
	socklen_t length = sizeof(address);
	if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0
	        && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
		port = ntohs(address.sin_port);
}


RefusingPort::~RefusingPort()
{
	if (fd >= 0)
		close(fd);
}


bool
ThreadsBackTo(int count)
{
	return WaitUntil([count] { return CountThreads() <= count; });
}


std::string
DescribeForwardList(MsnMainSessionData* store)
{
	std::string text;
	BList contacts = store->GetForwardList();
	for (int32 i = 0; i < contacts.CountItems(); i++) {
		Contact* contact = static_cast<Contact*>(contacts.ItemAt(i));
		if (!text.empty())
			text += " ";
		text += std::string(contact->GetAccount().String()) + "/" + contact->GetNickname().String()
		        + "/" + contact->GetStatus().String();
	}
	return text;
}


std::string
ReadTextMessage(ScriptedPeer& peer)
{
	std::string line = peer.ReadLine();
	std::istringstream fields(line);
	std::string command, id, kind;
	size_t length = 0;
	if (!(fields >> command >> id >> kind >> length) || command != "MSG")
		return "";
	// Taking exactly length bytes leaves the peer at the start of the next command.
	std::string payload = peer.ReadBytes(length);
	size_t body = payload.find("\r\n\r\n");
	return body == std::string::npos ? "" : payload.substr(body + 4);
}


std::string
SettingsFile(const char* account, int32 groupmethod, const char* password)
{
	BMessage settings(0);
	settings.AddString("Account", account);
	if (password != nullptr)
		settings.AddString("Password", password);
	settings.AddString("Initialstatus", "NLN");
	settings.AddInt32("Groupmethod", groupmethod);
	settings.AddInt32("Sortmethod", 3);
	settings.AddInt32("Displaymethod", 1);
	// Sized only once the fields are in. Their order and types count, as tests compare these bytes
	// with a saved file.
	std::string bytes(size_t(settings.FlattenedSize()), '\0');
	settings.Flatten(bytes.data(), ssize_t(bytes.size()));
	return bytes;
}


std::vector<std::string>
FolderEntries(const std::string& folder)
{
	std::vector<std::string> names;
	std::error_code ignored;
	// A folder that cannot be opened yields an empty list, not an exception.
	for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
		names.push_back(entry.path().filename().string());
	std::sort(names.begin(), names.end());
	return names;
}


void
TakeWriteFaultRole(long diskLimit)
{
	if (IsChild("read-only") && geteuid() == 0) {
		// Root writes anywhere: the test runs as nobody instead.
		ASSERT_EQ(setgroups(0, NULL), 0);
		// Groups go first and the user last: after setuid the process may no longer change the
		// others.
		ASSERT_EQ(setgid(65534), 0);
		ASSERT_EQ(setuid(65534), 0);
		// Changing the user clears this flag, which would leave the process's own /proc entries to
		// root.
		prctl(PR_SET_DUMPABLE, 1);
	}
	if (IsChild("disk-full")) {
		// Unless ignored, the signal would kill the process; now the write fails with EFBIG.
		signal(SIGXFSZ, SIG_IGN);
		struct rlimit limit = { rlim_t(diskLimit), rlim_t(diskLimit) };
		ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
	}
}

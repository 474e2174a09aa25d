/*
 * Runs the service script under python3 as a child process and talks to it through its output
 * pipe, files in a temporary folder and signals. The constructor just looks for the interpreter
 * and the script; Start() makes the folder, spawns the child and reads its output until it reports
 * ready. Control() needs that running child, while Stop() serves both a failed start and the
 * destructor. A value of -1 in child or serviceOutput tells Stop() there is nothing to end or
 * close.
 */
#include "LocalService.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const int kReadyLimitMs = 60000;
const int kStopLimitMs = 10000;


std::string
FindInPath(const char* name)
{
	const char* path = std::getenv("PATH");
	std::string rest = path != NULL ? path : "/usr/bin:/bin";
	while (!rest.empty()) {
		// Takes one PATH entry a pass: "/usr/bin:/bin" gives "/usr/bin/python3", then
		// "/bin/python3". An empty entry stands for the current folder.
		size_t colon = rest.find(':');
		std::string dir = rest.substr(0, colon);
		rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
		std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
		if (access(candidate.c_str(), X_OK) == 0)
			return candidate;
	}
	return "";
}

} // namespace


LocalService::LocalService(std::vector<std::string> options)
    : options(std::move(options))
    , child(-1)
    , serviceOutput(-1)
{
	python = FindInPath("python3");
	const char* source = std::getenv("CHIRPA_SOURCE_DIR");
	if (source != NULL)
		script = std::string(source) + "/tools/chirpa-service/chirpa-service";
	if (python.empty())
		problem = "python3 is not installed; the local service cannot run";
	else if (script.empty() || access(script.c_str(), R_OK) != 0)
		problem = "the local service's script was not found (is CHIRPA_SOURCE_DIR set?)";
}


LocalService::~LocalService()
{
	// The child must have ended before its data folder is removed, as it could still be writing
	// there.
	Stop();
	if (!folder.empty()) {
		// With an error_code, a failed removal does not throw out of the destructor.
		std::error_code ignored;
		std::filesystem::remove_all(folder, ignored);
	}
}


bool
LocalService::IsAvailable() const
{
	return !python.empty() && !script.empty() && access(script.c_str(), R_OK) == 0;
}


std::string
LocalService::ConfigPath() const
{
	return folder + "/chirpa.conf";
}


bool
LocalService::Control(const std::string& commands)
{
	if (child < 0)
		return false;
	std::string path = folder + "/control";
	FILE* file = fopen(path.c_str(), "w");
	if (file == NULL)
		return false;
	bool written = fputs((commands + "\n").c_str(), file) >= 0;
	// fclose() comes first in the test, so the file is closed even after a failed write and the
	// signal goes out once the commands are flushed.
	if (fclose(file) != 0 || !written || kill(child, SIGUSR2) != 0)
		return false;
	// The service removes the file once it has run the commands.
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (std::filesystem::exists(path)) {
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return true;
}


bool
LocalService::Start()
{
	return Start("");
}


bool
LocalService::Start(const std::string& accounts)
{
	if (!IsAvailable())
		return false;
	char pattern[] = "/tmp/chirpa-service.XXXXXX";
	if (mkdtemp(pattern) == NULL) {
		problem = "no temporary folder";
		return false;
	}
	folder = pattern;
	if (!accounts.empty()) {
		FILE* file = fopen((folder + "/accounts.json").c_str(), "w");
		if (file == NULL || fwrite(accounts.data(), 1, accounts.size(), file) != accounts.size()) {
			if (file != NULL)
				fclose(file);
			problem = "the account file could not be written";
			return false;
		}
		fclose(file);
	}

	int pipeEnds[2];
	// Both ends close on exec; the child keeps the copy that adddup2 puts on its standard output.
	if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
		problem = "no pipe";
		return false;
	}
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
	std::vector<const char*> argv = { python.c_str(), script.c_str(), "--data", folder.c_str(),
		"--demo", "--dispatch-port", "0" };
	for (const std::string& option : options)
		argv.push_back(option.c_str());
	argv.push_back(NULL);
	int spawned = posix_spawn(
	        &child, python.c_str(), &actions, NULL, const_cast<char* const*>(argv.data()), environ);
	posix_spawn_file_actions_destroy(&actions);
	// Without this close the read below would not see the end of the output when the child dies,
	// and would wait out the whole limit.
	close(pipeEnds[1]);
	if (spawned != 0) {
		child = -1;
		close(pipeEnds[0]);
		problem = "the service could not be started";
		return false;
	}

	// The service prints "ready" once every server accepts connections.
	std::string output;
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyLimitMs);
	bool ready = false;
	while (!ready) {
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
		        deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0)
			break;
		pollfd entry { pipeEnds[0], POLLIN, 0 };
		// Waits for the time left, not the full limit, so output arriving in pieces cannot stretch
		// the total.
		int got = poll(&entry, 1, static_cast<int>(left.count()));
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			break;
		char chunk[256];
		ssize_t count = read(pipeEnds[0], chunk, sizeof(chunk));
		if (count <= 0)
			break;
		output.append(chunk, static_cast<size_t>(count));
		// Searches the whole output, as the word may arrive split over two reads, for example
		// "rea" and "dy\n".
		ready = output.find("ready\n") != std::string::npos;
	}
	// Kept open, so the service never writes into a pipe nobody reads.
	serviceOutput = pipeEnds[0];
	if (!ready) {
		problem = "the service did not become ready; its output: " + output;
		Stop();
		return false;
	}
	return true;
}


void
LocalService::Stop()
{
	if (serviceOutput >= 0)
		close(serviceOutput);
	serviceOutput = -1;
	if (child < 0)
		return;
	kill(child, SIGTERM);
	for (int waited = 0; waited < kStopLimitMs; waited += 10) {
		// waitpid() gives 0 while the child runs; 1000 passes of 10 ms make about ten seconds
		// before SIGKILL.
		if (waitpid(child, NULL, WNOHANG) == child) {
			child = -1;
			return;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	kill(child, SIGKILL);
	// Blocks until the killed child is reaped, so no zombie remains.
	waitpid(child, NULL, 0);
	child = -1;
}

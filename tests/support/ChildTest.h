#ifndef CHIRPA_TESTS_CHILDTEST_H
#define CHIRPA_TESTS_CHILDTEST_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

// Runs one test of the current program again in a child process, for what
// must not touch the parent: another environment, a session of its own. The
// child sees its role in CHIRPA_TEST_CHILD and ends with EndChild().

extern char** environ;

// A child that ran its test to the end exits with this instead of gtest's 0,
// so a filter that matches nothing cannot pass for a success.
constexpr int kChildPassed = 42;


inline const char*
ChildRole()
{
	const char* role = getenv("CHIRPA_TEST_CHILD");
	return role != NULL ? role : "";
}


inline bool
IsChild(const char* role)
{
	return std::string(ChildRole()) == role;
}


[[noreturn]] inline void
EndChild()
{
	fflush(stdout);
	std::_Exit(::testing::Test::HasFailure() ? 1 : kChildPassed);
}


// Runs test with role, the environment changed by overrides ("NAME=value",
// or "NAME" to remove it) and argv prefixed by wrapper. Returns the child's
// exit code, or -1 when it could not run or did not exit.
inline int
RunChild(const char* test, const char* role, const std::vector<std::string>& overrides,
        const std::vector<std::string>& wrapper = {})
{
	std::vector<std::string> env;
	for (char** entry = environ; *entry != NULL; entry++) {
		std::string line = *entry;
		std::string name = line.substr(0, line.find('='));
		bool replaced = name == "CHIRPA_TEST_CHILD";
		for (const std::string& change : overrides)
			replaced |= change.substr(0, change.find('=')) == name;
		if (!replaced)
			env.push_back(line);
	}
	env.push_back(std::string("CHIRPA_TEST_CHILD=") + role);
	for (const std::string& change : overrides) {
		if (change.find('=') != std::string::npos)
			env.push_back(change);
	}

	std::vector<std::string> args = wrapper;
	args.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
	args.push_back(std::string("--gtest_filter=") + test);

	std::vector<char*> argv;
	for (std::string& arg : args)
		argv.push_back(arg.data());
	argv.push_back(NULL);
	std::vector<char*> envp;
	for (std::string& line : env)
		envp.push_back(line.data());
	envp.push_back(NULL);

	pid_t child;
	if (posix_spawn(&child, argv[0], NULL, NULL, argv.data(), envp.data()) != 0)
		return -1;
	int status = 0;
	if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}


// The path of tests/support/session-env, to give a child a display, bus and
// keyring of its own; empty outside CTest.
inline std::string
SessionScript()
{
	const char* source = getenv("CHIRPA_SOURCE_DIR");
	return source != NULL ? std::string(source) + "/tests/support/session-env" : "";
}

#endif // CHIRPA_TESTS_CHILDTEST_H

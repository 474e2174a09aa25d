#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>

#include <termios.h>
#include <unistd.h>

#include <OS.h>

#include "PasswordInput.h"

namespace {

// Room reserved at once, so a password up to this long never moves (which
// would leave the old block unwiped).
const size_t kPasswordRoom = 1024;

// The terminal's settings while echo is off, for a signal that ends the
// probe meanwhile: the terminal is left as it was found.
struct termios savedTerminal;
const int kEndingSignals[] = { SIGINT, SIGTERM, SIGQUIT, SIGHUP };


void
RestoreAndEnd(int signal)
{
	tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
	std::signal(signal, SIG_DFL);
	std::raise(signal);
}


void
ReadFromTerminal(std::string* password)
{
	std::fputs("Password: ", stderr);
	std::fflush(stderr);
	bool quiet = tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
	struct sigaction previous[sizeof kEndingSignals / sizeof kEndingSignals[0]];
	if (quiet) {
		struct sigaction restore = {};
		restore.sa_handler = RestoreAndEnd;
		for (size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; i++)
			sigaction(kEndingSignals[i], &restore, &previous[i]);
		struct termios silent = savedTerminal;
		silent.c_lflag &= ~tcflag_t(ECHO);
		silent.c_lflag |= ECHONL;
		tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
	}
	// What does not fit is read and dropped, so the next line stays the next.
	char c;
	for (;;) {
		ssize_t got = read(STDIN_FILENO, &c, 1);
		if (got < 0 && errno == EINTR)
			continue;
		if (got != 1 || c == '\n')
			break;
		if (password->size() < kPasswordRoom)
			password->push_back(c);
	}
	BPrivate::WipeMemory(&c, sizeof c);
	if (quiet) {
		tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
		for (size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; i++)
			sigaction(kEndingSignals[i], &previous[i], NULL);
	}
}

} // namespace


void
ReadPassword(std::string* password)
{
	password->clear();
	password->reserve(kPasswordRoom);
	if (isatty(STDIN_FILENO))
		ReadFromTerminal(password);
	else
		std::getline(std::cin, *password);
	if (!password->empty() && password->back() == '\r')
		password->pop_back();
}


void
WipePassword(std::string* password)
{
	BPrivate::WipeMemory(password->data(), password->capacity());
	password->clear();
}

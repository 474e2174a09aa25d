#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "NotificationTestSupport.h"
#include "ScriptedPeer.h"
#include "TestCa.h"
#include "TestSupport.h"
#include "TlsTestServer.h"

extern char** environ;

namespace {

const std::string kAccount = "probe@example.com";
const std::string kPassword = "probe pass word";

// chirpa-probe started with its standard input from a file and its output
// into another, in a temporary folder.
class Probe {
public:
	// A terminal given (a pseudo-terminal's device) is the standard input
	// instead of input.
	Probe(const std::vector<std::string>& arguments, const std::string& input,
	        const std::string& terminal = "")
	{
		char pattern[] = "/tmp/chirpa-probe-test.XXXXXX";
		folder = mkdtemp(pattern) != NULL ? pattern : "/tmp";
		std::ofstream(folder + "/in") << input;
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		if (terminal.empty())
			posix_spawn_file_actions_addopen(&actions, 0, (folder + "/in").c_str(), O_RDONLY, 0);
		else
			posix_spawn_file_actions_addopen(&actions, 0, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
		posix_spawn_file_actions_addopen(
		        &actions, 1, (folder + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		posix_spawn_file_actions_addopen(
		        &actions, 2, (folder + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		std::vector<std::string> all { CHIRPA_PROBE_PATH };
		all.insert(all.end(), arguments.begin(), arguments.end());
		std::vector<char*> argv;
		for (std::string& argument : all)
			argv.push_back(argument.data());
		argv.push_back(NULL);
		if (posix_spawn(&pid, CHIRPA_PROBE_PATH, &actions, NULL, argv.data(), environ) != 0)
			pid = -1;
		posix_spawn_file_actions_destroy(&actions);
	}

	~Probe()
	{
		if (pid > 0) {
			kill(pid, SIGKILL);
			Wait();
		}
		std::string command = "rm -rf '" + folder + "'";
		if (folder != "/tmp" && std::system(command.c_str()) != 0) { }
	}

	bool Started() const { return pid > 0; }

	// The exit status, or -1.
	int Wait()
	{
		int status = 0;
		if (pid <= 0 || waitpid(pid, &status, 0) != pid)
			return -1;
		pid = -1;
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	std::string Output() const { return Read("out"); }
	std::string Errors() const { return Read("err"); }

private:
	std::string Read(const char* name) const
	{
		std::ifstream file(folder + "/" + name);
		std::stringstream text;
		text << file.rdbuf();
		return text.str();
	}

	std::string folder;
	pid_t pid = -1;
};


// A probe signed in through a scripted server and Passport, up to the
// synchronisation it asks for ("SYN 4 0" read).
class SignedInProbe {
public:
	// With a terminal the password is typed there, not given.
	explicit SignedInProbe(const std::string& terminal = "")
	    : passport(TestCa::Shared().ServerCert(), TestCa::Shared().ServerKey())
	    , config("dispatch_host = 127.0.0.1\ndispatch_port = " + std::to_string(server.Port())
	              + "\nnexus_host = " + passport.HostPort()
	              + "\nca_file = " + TestCa::Shared().CaFile() + "\n")
	    , probe({ "--config", config.Path(), kAccount }, kPassword + "\n", terminal)
	{
		passport.AddReply(NexusReply(passport.HostPort() + "/login2.srf"));
		passport.AddReply(TicketReply("t=probe-ticket"));
	}

	::testing::AssertionResult SignIn()
	{
		if (!TestCa::Shared().IsValid() || !passport.IsValid() || !probe.Started())
			return ::testing::AssertionFailure() << "no test CA, Passport server or probe";
		if (!server.Accept())
			return ::testing::AssertionFailure() << "the probe did not connect";
		::testing::AssertionResult result = ExchangeVersions(server, kAccount);
		if (!result)
			return result;
		server.Send("USR 2 TWN S lc=1033,id=507\r\n");
		if (!(result = server.Expect("USR 3 TWN S t=probe-ticket\r\n")))
			return result;
		server.Send("USR 3 OK " + kAccount + " Probe 1 0\r\n");
		return server.Expect("SYN 4 0\r\n");
	}

	ScriptedPeer server;
	TlsTestServer passport;
	TempConfig config;
	Probe probe;
};

} // namespace


// With --no-log the same sign-in prints the same events and no protocol line.
TEST(Probe, SignsInPrintsEveryEventAndExitsOnceTheListsAreIn)
{
	const TestCa& ca = TestCa::Shared();
	ASSERT_TRUE(ca.IsValid());
	for (bool printLog : { true, false }) {
		SCOPED_TRACE(printLog ? "log printed" : "--no-log");
		TlsTestServer passport(ca.ServerCert(), ca.ServerKey());
		ASSERT_TRUE(passport.IsValid());
		passport.AddReply(NexusReply(passport.HostPort() + "/login2.srf"));
		passport.AddReply(TicketReply("t=probe-ticket"));
		ScriptedPeer server;
		TempConfig config(
		        "dispatch_host = 127.0.0.1\ndispatch_port = " + std::to_string(server.Port())
		        + "\nnexus_host = " + passport.HostPort() + "\nca_file = " + ca.CaFile() + "\n");

		std::vector<std::string> arguments { "--config", config.Path(), "--status", "BSY" };
		if (!printLog)
			arguments.push_back("--no-log");
		arguments.push_back(kAccount);
		Probe probe(arguments, kPassword + "\nrest\n");
		ASSERT_TRUE(probe.Started());
		ASSERT_TRUE(server.Accept());
		ASSERT_TRUE(ExchangeVersions(server, kAccount));
		server.Send("USR 2 TWN S lc=1033,id=507\r\n");
		ASSERT_TRUE(server.Expect("USR 3 TWN S t=probe-ticket\r\n"));
		server.Send("USR 3 OK " + kAccount + " Probe%20Me 1 0\r\n");
		ASSERT_TRUE(server.Expect("SYN 4 0\r\n"));
		server.Send("SYN 4 7 1 1\r\n");
		ASSERT_TRUE(server.Expect("CHG 5 BSY 0\r\n"));
		server.Send("LSG 0 Friends 0\r\n201 6\r\nLST a@x.net A%20A 11 0\r\n");
		EXPECT_TRUE(server.Expect("OUT\r\n"));
		EXPECT_EQ(probe.Wait(), 0);

		std::string output = probe.Output();
		EXPECT_EQ(output.find("probe pass"), std::string::npos) << output;
		for (const char* line : { "MnCh\n", "Masf\n", "alert 201: Not a valid account\n",
		             "MflC Contact=a@x.net nickname=A A status=FLN\n" }) {
			EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
		}
		for (const char* line : { "logC VER 0 MSNP8 CVR0\n", "logC USR 3 TWN S **************\n",
		             "logC USR 3 OK probe@example.com Probe%20Me 1 0\n" }) {
			EXPECT_EQ(output.find(line) != std::string::npos, printLog) << line << "\n" << output;
		}
		if (!printLog) {
			EXPECT_EQ(output.find("logC"), std::string::npos) << output;
		}
	}
}


// A password typed at a terminal is asked for and not echoed; the terminal
// echoes again once the line is read, and the sign-in uses what was typed.
TEST(Probe, APasswordTypedAtATerminalIsNotEchoed)
{
	int master = posix_openpt(O_RDWR | O_NOCTTY);
	ASSERT_GE(master, 0);
	ASSERT_EQ(grantpt(master), 0);
	ASSERT_EQ(unlockpt(master), 0);
	auto echoes = [master] {
		struct termios settings;
		return tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
	};
	ASSERT_TRUE(echoes());
	{
		SignedInProbe signedIn(ptsname(master));
		ASSERT_TRUE(WaitUntil([&] { return !echoes(); }, std::chrono::seconds(10)));
		std::string typed = kPassword + "\n";
		ASSERT_EQ(write(master, typed.data(), typed.size()), ssize_t(typed.size()));
		ASSERT_TRUE(signedIn.SignIn());
		signedIn.server.Send("SYN 4 1 0 0\r\n");
		ASSERT_TRUE(signedIn.server.Expect("CHG 5 NLN 0\r\n"));
		EXPECT_TRUE(signedIn.server.Expect("OUT\r\n"));
		EXPECT_EQ(signedIn.probe.Wait(), 0) << signedIn.probe.Output();
		std::vector<std::string> requests = signedIn.passport.Requests();
		ASSERT_FALSE(requests.empty());
		EXPECT_NE(requests.back().find(",pwd=" + kPassword + ","), std::string::npos);
		EXPECT_EQ(signedIn.probe.Errors().rfind("Password: ", 0), 0u) << signedIn.probe.Errors();
	}
	EXPECT_TRUE(echoes());
	// What the terminal showed: the line end only.
	fcntl(master, F_SETFL, O_NONBLOCK);
	std::string shown;
	char buffer[256];
	for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;)
		shown.append(buffer, size_t(got));
	EXPECT_EQ(shown.find("pass"), std::string::npos) << shown;
	close(master);
}


TEST(Probe, ExitStatusTellsWhatWentWrong)
{
	struct Case {
		const char* name;
		const char* reply; // after USR TWN I; NULL: nobody listens
		int status;
	};
	const Case cases[] = {
		{ "authentication refused", "911 2\r\n", 1 },
		{ "connection lost", "", 2 },
		{ "signed in elsewhere", "OUT OTH\r\n", 5 },
		{ "no server", NULL, 2 },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		uint16_t port;
		{
			ScriptedPeer unused;
			port = unused.Port();
		}
		ScriptedPeer server;
		if (c.reply != NULL)
			port = server.Port();
		TempConfig config(
		        "dispatch_host = 127.0.0.1\ndispatch_port = " + std::to_string(port) + "\n");
		Probe probe({ "--config", config.Path(), kAccount }, "pw\n");
		ASSERT_TRUE(probe.Started());
		if (c.reply != NULL) {
			ASSERT_TRUE(server.Accept());
			ASSERT_TRUE(ExchangeVersions(server, kAccount));
			server.Send(c.reply);
			if (std::string(c.reply).empty())
				server.Close();
		}
		EXPECT_EQ(probe.Wait(), c.status) << probe.Output();
	}
}


TEST(Probe, StaysSignedInAcrossALostConnection)
{
	ScriptedPeer server;
	TempConfig config(
	        "dispatch_host = 127.0.0.1\ndispatch_port = " + std::to_string(server.Port()) + "\n");
	Probe probe({ "--config", config.Path(), "--status", "AWY", "--stay", "5", kAccount }, "pw\n");
	ASSERT_TRUE(probe.Started());
	for (int round = 0; round < 2; round++) {
		SCOPED_TRACE(round);
		ASSERT_TRUE(server.Accept());
		ASSERT_TRUE(ExchangeVersions(server, kAccount));
		server.Send("USR 2 OK " + kAccount + " Me 1 0\r\n");
		ASSERT_TRUE(server.Expect("SYN 3 0\r\n"));
		server.Send("SYN 3 1 0 0\r\n");
		ASSERT_TRUE(server.Expect("CHG 4 AWY 0\r\n"));
		server.Send("CHG 4 AWY 0\r\n");
		if (round == 0)
			server.Close();
	}
	// The stay ends connected: the probe signs out and exits 0.
	EXPECT_TRUE(server.Expect("OUT\r\n", 15000));
	EXPECT_EQ(probe.Wait(), 0);
	std::string output = probe.Output();
	EXPECT_NE(output.find("\nMcls\n"), std::string::npos) << output;
	EXPECT_NE(output.find("\nMrcn attempt=1 delay="), std::string::npos) << output;
	EXPECT_NE(output.find("\nMrco\n"), std::string::npos) << output;
}


TEST(Probe, RefusesABadCommandLine)
{
	for (std::vector<std::string> arguments : std::vector<std::vector<std::string>> {
	             {}, { "--status", "XYZ", kAccount }, { "--stay", "x", kAccount }, { "a", "b" } }) {
		Probe probe(arguments, "pw\n");
		ASSERT_TRUE(probe.Started());
		EXPECT_EQ(probe.Wait(), 64);
	}
}


// The announced counts of the SYN reply are bounded non-negative numbers;
// a negative or absurd one counts as nothing owed, so the list is complete
// once the lines owed have come (with no overflow on the way).
TEST(Probe, AbsurdListCountsOweNothing)
{
	struct Case {
		const char* syn;
		const char* lines; // the list lines the server sends next
	} cases[] = {
		{ "SYN 4 1 -5 -99999999999999999999\r\n", "" },
		{ "SYN 4 1 99999999999 1\r\n", "LSG 0 Friends 0\r\n" },
		{ "SYN 4 1 100001 -0\r\n", "" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.syn);
		SignedInProbe signedIn;
		ASSERT_TRUE(signedIn.SignIn());
		ScriptedPeer& server = signedIn.server;
		Probe& probe = signedIn.probe;
		server.Send(c.syn);
		ASSERT_TRUE(server.Expect("CHG 5 NLN 0\r\n"));
		server.Send(c.lines);
		EXPECT_TRUE(server.Expect("OUT\r\n"));
		EXPECT_EQ(probe.Wait(), 0) << probe.Output();
	}
}


// A probe that gives up while its session's receive thread is still in a
// handler ends that thread before the session goes (a race that the
// ThreadSanitizer build reports and turns into another exit status).
TEST(Probe, EndsItsReceiveThreadBeforeItsSession)
{
	for (int round = 0; round < 10; round++) {
		SCOPED_TRACE(round);
		ScriptedPeer server;
		TempConfig config("dispatch_host = 127.0.0.1\ndispatch_port = "
		        + std::to_string(server.Port()) + "\n");
		Probe probe({ "--config", config.Path(), kAccount }, "pw\n");
		ASSERT_TRUE(probe.Started());
		ASSERT_TRUE(server.Accept());
		ASSERT_TRUE(ExchangeVersions(server, kAccount));
		// The refusal and more lines behind it: the thread is still busy
		// when the probe decides.
		std::string lines = "911 2\r\n";
		for (int i = 0; i < 50; i++)
			lines += "QNG 50\r\n";
		server.Send(lines);
		EXPECT_EQ(probe.Wait(), 1) << probe.Output();
	}
}


// Every answer of the dispatch and notification servers during sign-in has
// a deadline (signin_timeout): a server that accepts and goes quiet, at any
// step, ends the attempt with the no-connection alert and exit status 2.
TEST(Probe, ASignInStepWithoutAnAnswerEndsAsNoConnection)
{
	struct Case {
		const char* name;
		int answered; // sign-in lines the server answers before it goes quiet
		bool handOver; // the dispatch server sends it to a quiet notification server
	} cases[] = {
		{ "nothing after the connection", 0, false },
		{ "VER answered, CVR not", 1, false },
		{ "handed over to a server that never answers", 0, true },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		ScriptedPeer dispatch;
		ScriptedPeer quiet;
		TempConfig config("dispatch_host = 127.0.0.1\ndispatch_port = "
		        + std::to_string(dispatch.Port()) + "\nsignin_timeout = 1\n");
		Probe probe({ "--config", config.Path(), kAccount }, "pw\n");
		ASSERT_TRUE(probe.Started());
		ASSERT_TRUE(dispatch.Accept());
		ASSERT_TRUE(dispatch.Expect("VER 0 MSNP8 CVR0\r\n"));
		if (c.handOver) {
			dispatch.Send(
			        "XFR 0 NS 127.0.0.1:" + std::to_string(quiet.Port()) + " 0 127.0.0.1:1863\r\n");
			ASSERT_TRUE(quiet.Accept());
		} else if (c.answered > 0)
			dispatch.Send("VER 0 MSNP8 CVR0\r\n");
		EXPECT_EQ(probe.Wait(), 2);
		std::string output = probe.Output();
		EXPECT_NE(output.find("alert ok:  No connection can be established\n"), std::string::npos)
		        << output;
		EXPECT_EQ(output.find("timed out"), std::string::npos) << output;
	}
}


// What one field may hold is bounded as the network's clients bound it
// (nicknames 387 bytes encoded, group names 61): a line carrying more is not
// taken, and standard error says so.
TEST(Probe, LinesWithOversizedNamesAreRefusedAndLogged)
{
	SignedInProbe signedIn;
	ASSERT_TRUE(signedIn.SignIn());
	ScriptedPeer& server = signedIn.server;
	Probe& probe = signedIn.probe;

	std::string longest;
	for (int i = 0; i < 129; i++)
		longest += "%41"; // 387 bytes on the wire, 129 shown
	std::string group61(61, 'g');
	server.Send("SYN 4 1 3 2\r\n");
	ASSERT_TRUE(server.Expect("CHG 5 NLN 0\r\n"));
	server.Send("LSG 0 " + group61 + " 0\r\nLSG 1 " + group61 + "h 0\r\n" + "LST fits@x.net "
	        + longest + " 1 0\r\nLST over@x.net B" + longest + " 1 0\r\n"
	        + "NLN NLN presence@x.net B" + longest + "\r\n" + "ADD 0 RL adder@x.net "
	        + std::string(60000, 'n') + "\r\n" + "LST last@x.net L 1 0\r\n");
	EXPECT_TRUE(server.Expect("OUT\r\n"));
	EXPECT_EQ(probe.Wait(), 0) << probe.Output();

	std::string output = probe.Output();
	EXPECT_NE(output.find("MflC Contact=fits@x.net nickname=" + std::string(129, 'A')),
	        std::string::npos)
	        << output;
	EXPECT_NE(output.find("MflC Contact=last@x.net"), std::string::npos) << output;
	for (const char* refused : { "over@x.net", "presence@x.net", "adder@x.net" })
		EXPECT_EQ(output.find(std::string("Contact=") + refused), std::string::npos) << refused;
	size_t groups = 0;
	for (size_t at = 0; (at = output.find("\nMgrp", at)) != std::string::npos; at++)
		groups++;
	EXPECT_EQ(groups, 1u) << output;

	std::string errors = probe.Errors();
	size_t nicknames = 0;
	for (size_t at = 0; (at = errors.find("nickname over the bound", at)) != std::string::npos;
	        at++)
		nicknames++;
	EXPECT_EQ(nicknames, 3u) << errors;
	EXPECT_NE(errors.find("group name over the bound"), std::string::npos) << errors;
}

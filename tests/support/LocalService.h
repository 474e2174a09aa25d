#ifndef CHIRPA_TESTS_LOCALSERVICE_H
#define CHIRPA_TESTS_LOCALSERVICE_H

#include <string>
#include <vector>

#include <sys/types.h>

// The local MSNP8 service (tools/chirpa-service) as a child process, for
// end-to-end tests: started with a fresh data folder, --demo (alice and bob)
// and a free dispatch port; ended with SIGTERM when the object goes. Point the
// client at it with CHIRPA_CONFIG=ConfigPath() (and ServerSettings::Reload()).
//
//     LocalService service;
//     if (!service.IsAvailable())
//         GTEST_SKIP() << service.Problem();
//     ASSERT_TRUE(service.Start()) << service.Problem();
class LocalService {
public:
	// options go to the service after the usual ones (for example
	// "--like-network").
	explicit LocalService(std::vector<std::string> options = {});
	~LocalService();

	// False when python3 or the service's script cannot be found.
	bool IsAvailable() const;
	// Starts the service and waits (bounded) for its "ready" line.
	bool Start();
	// The same with DIR/accounts.json written first (the service's account
	// file format), for accounts beyond the demo ones.
	bool Start(const std::string& accounts);
	// What went wrong, for the test's message.
	const std::string& Problem() const { return problem; }
	const std::string& DataFolder() const { return folder; }
	// DIR/chirpa.conf, written by the service.
	std::string ConfigPath() const;
	// Runs the service's control commands ("drop ACCOUNT", "hold ACCOUNT",
	// one a line; see its README) and waits (bounded) until it took them.
	bool Control(const std::string& commands);

	LocalService(const LocalService&) = delete;
	LocalService& operator=(const LocalService&) = delete;

private:
	void Stop();

	std::string python;
	std::string script;
	std::vector<std::string> options;
	std::string folder;
	std::string problem;
	pid_t child;
	int serviceOutput; // read end of the service's standard output
};

#endif // CHIRPA_TESTS_LOCALSERVICE_H

/*
 * Checks which values ServerSettings takes from a chirpa.conf, what it reports on standard error,
 * and which file it picks. ConfigFile puts the text on disk, a ServerSettings object is built from
 * its path, and ExpectValues compares the getters with a Values record. The test of Current works
 * on process-wide state instead, the environment and the shared settings, and so puts
 * XDG_CONFIG_HOME back and reloads at its end.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <gtest/gtest.h>

#include <unistd.h>

#include "ServerSettings.h"

namespace {

// Writes a chirpa.conf into a private folder for one test.
class ConfigFile {
public:
	explicit ConfigFile(const std::string& contents)
	{
		char pattern[] = "/tmp/chirpa-conf.XXXXXX";
		folder = mkdtemp(pattern);
		path = folder + "/chirpa.conf";
		// Binary mode keeps the bytes as given, which matters for the "\r\n" and for a last line
		// without a line break.
		FILE* file = fopen(path.c_str(), "wb");
		fwrite(contents.data(), 1, contents.size(), file);
		fclose(file);
	}
	~ConfigFile()
	{
		// rmdir removes only an empty folder, so the file has to go first.
		unlink(path.c_str());
		rmdir(folder.c_str());
	}
	std::string folder;
	std::string path;
};


// The expected answers of the getters that ExpectValues compares. The ping and reconnection
// settings are not among them and have a test of their own.
struct Values {
	std::string dispatchHost;
	int32 dispatchPort;
	std::string nexusHost;
	std::string siteUrl;
	std::string productId;
	std::string key;
	std::string caFile;
	std::string mailDomain;
	int32 passportTimeout;
};


const Values kDefaults = { "messenger.hotmail.com", 1863, "nexus.passport.com",
	"http://messenger.msn.com", "msmsgs@msnmsgr.com", "Q1P7W2E4J9R8U3S5", "", "hotmail.com", 120 };


void
ExpectValues(const ServerSettings& settings, const Values& expected)
{
	EXPECT_STREQ(settings.DispatchHost().String(), expected.dispatchHost.c_str());
	EXPECT_EQ(settings.DispatchPort(), expected.dispatchPort);
	EXPECT_STREQ(settings.NexusHost().String(), expected.nexusHost.c_str());
	EXPECT_STREQ(settings.SiteUrl().String(), expected.siteUrl.c_str());
	EXPECT_STREQ(settings.ChallengeProductId().String(), expected.productId.c_str());
	EXPECT_STREQ(settings.ChallengeKey().String(), expected.key.c_str());
	EXPECT_STREQ(settings.CaFile().String(), expected.caFile.c_str());
	EXPECT_STREQ(settings.MailDomain().String(), expected.mailDomain.c_str());
	EXPECT_EQ(settings.PassportTimeout(), expected.passportTimeout);
}

} // namespace


TEST(ServerSettings, MissingFileMeansTheDefaults)
{
	// A missing file is a normal state, so the three ways of having none must give the defaults
	// without a word on standard error.
	testing::internal::CaptureStderr();
	ExpectValues(ServerSettings(), kDefaults);
	ExpectValues(ServerSettings("/nonexistent/chirpa.conf"), kDefaults);
	ExpectValues(ServerSettings(nullptr), kDefaults);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}


TEST(ServerSettings, EveryKeyCanBeOverridden)
{
	// The odd spacing is deliberate: blanks around key and value are dropped, as is the carriage
	// return, while the blank inside the ca_file path stays. Only the first "=" splits a line, so
	// site_url keeps "?x=1". mail_domain stands twice and the last one counts, even without a line
	// break at its end.
	ConfigFile config("# a private server\n"
	                  "\n"
	                  "dispatch_host = 127.0.0.1\n"
	                  "dispatch_port=41863\r\n"
	                  "\tnexus_host =  127.0.0.1:41443  \n"
	                  "site_url = https://localhost/site?x=1\n"
	                  "challenge_product_id = PROD0090YUAUV{2B\n"
	                  "challenge_key = YMM8C_H7KCQ2S_KL\n"
	                  "ca_file = /tmp/test ca/ca.pem\n"
	                  "mail_domain = example.org\n"
	                  "passport_timeout = 5\n"
	                  "   # indented comment\n"
	                  "mail_domain = example.net");
	testing::internal::CaptureStderr();
	ServerSettings settings(config.path.c_str());
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	ExpectValues(settings,
	        { "127.0.0.1", 41863, "127.0.0.1:41443", "https://localhost/site?x=1",
	                "PROD0090YUAUV{2B", "YMM8C_H7KCQ2S_KL", "/tmp/test ca/ca.pem", "example.net",
	                5 });
}


TEST(ServerSettings, BadLinesAreReportedWithTheirPlaceAndSkipped)
{
	ConfigFile config("dispatch_host = example.com\n"
	                  "just some words\n"
	                  "= no key\n"
	                  "dispatch_prot = 1\n"
	                  "dispatch_port = 70000\n"
	                  "passport_timeout = -3\n"
	                  "nexus_host =\n"
	                  "challenge_key = two words\n"
	                  "mail_domain = example.org\n");
	testing::internal::CaptureStderr();
	ServerSettings settings(config.path.c_str());
	std::string errors = testing::internal::GetCapturedStderr();

	// A refused line leaves its setting at the default, so just the two good lines differ from
	// kDefaults.
	Values expected = kDefaults;
	expected.dispatchHost = "example.com";
	expected.mailDomain = "example.org";
	ExpectValues(settings, expected);

	struct Report {
		int line;
		const char* words;
	} reports[] = {
		{ 2, "not a \"key = value\" line" },
		{ 3, "not a \"key = value\" line" },
		{ 4, "unknown key \"dispatch_prot\"" },
		{ 5, "bad value for dispatch_port" },
		{ 6, "bad value for passport_timeout" },
		{ 7, "bad value for nexus_host" },
		{ 8, "bad value for challenge_key" },
	};
	for (const Report& report : reports) {
		// Lines are counted from 1, so the misspelled key is looked for as the path followed by
		// ":4: unknown key". Searching for a part leaves the rest of the report free.
		std::string place = config.path + ":" + std::to_string(report.line) + ": " + report.words;
		EXPECT_NE(errors.find(place), std::string::npos) << place << "\nin:\n" << errors;
	}
	EXPECT_EQ(errors.find(":1:"), std::string::npos);
	EXPECT_EQ(errors.find(":9:"), std::string::npos);
}


TEST(ServerSettings, CurrentReadsTheFileNamedByTheEnvironmentOrTheSettingsFolder)
{
	// The different ports tell which of the two files was read.
	ConfigFile named("dispatch_port = 2000\n");
	ConfigFile beside("dispatch_port = 3000\n");
	const char* oldXdg = getenv("XDG_CONFIG_HOME");
	// Copied because the text getenv points to may change once setenv is called.
	std::string savedXdg = oldXdg != nullptr ? oldXdg : "";

	setenv("CHIRPA_CONFIG", named.path.c_str(), 1);
	EXPECT_STREQ(ServerSettings::FilePath().String(), named.path.c_str());
	ServerSettings::Reload();
	const ServerSettings& first = ServerSettings::Current();
	EXPECT_EQ(first.DispatchPort(), 2000);

	unsetenv("CHIRPA_CONFIG");
	setenv("XDG_CONFIG_HOME", beside.folder.c_str(), 1);
	// FilePath follows the environment at once; Reload is called before Current is asked for the
	// new values.
	EXPECT_STREQ(ServerSettings::FilePath().String(), beside.path.c_str());
	ServerSettings::Reload();
	EXPECT_EQ(ServerSettings::Current().DispatchPort(), 3000);
	EXPECT_EQ(first.DispatchPort(), 2000); // an old reference stays valid

	if (oldXdg != nullptr)
		setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
	else
		unsetenv("XDG_CONFIG_HOME");
	// Without this, later tests in the same program would still get port 3000 from a file that is
	// about to be deleted.
	ServerSettings::Reload();
}


TEST(ServerSettings, KeepAliveAndReconnectionKeysTakeValuesInTheirRanges)
{
	ServerSettings defaults;
	EXPECT_EQ(defaults.PingInterval(), 60);
	EXPECT_EQ(defaults.ReconnectMaxDelay(), 300);
	// The cases sit on the edges of the ranges. 5 and 3600 are taken for ping_interval, while 4
	// and 3601 bring back the default 60 and are not moved to the nearest edge; a
	// reconnect_max_delay of 0 likewise gives 300.
	struct Case {
		const char* line;
		int32 ping;
		int32 delay;
	} cases[] = {
		{ "ping_interval = 5", 5, 300 },
		{ "ping_interval = 3600", 3600, 300 },
		{ "ping_interval = 4", 60, 300 },
		{ "ping_interval = 3601", 60, 300 },
		{ "reconnect_max_delay = 1", 60, 1 },
		{ "reconnect_max_delay = 0", 60, 300 },
		{ "reconnect_max_delay = 86400", 60, 86400 },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.line);
		ConfigFile config(c.line);
		testing::internal::CaptureStderr();
		ServerSettings settings(config.path.c_str());
		// Ends the capture and drops its text: only the values matter here, and the next round
		// cannot start a new capture while one is running.
		testing::internal::GetCapturedStderr();
		EXPECT_EQ(settings.PingInterval(), c.ping);
		EXPECT_EQ(settings.ReconnectMaxDelay(), c.delay);
	}
}

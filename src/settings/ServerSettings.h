#ifndef CHIRPA_SETTINGS_SERVERSETTINGS_H
#define CHIRPA_SETTINGS_SERVERSETTINGS_H

#include <String.h>
#include <SupportDefs.h>

// The servers and protocol constants the client talks to, read from the
// "key = value" file chirpa.conf in the settings folder (or the file named by
// CHIRPA_CONFIG). Every key is optional and defaults to the public service.
class ServerSettings {
public:
	// The defaults.
	ServerSettings();
	// The defaults, overridden by the file at path (a missing file changes
	// nothing; a bad line is reported on standard error and skipped).
	explicit ServerSettings(const char* path);

	// Loaded once, on first use, from FilePath(); safe from any thread.
	static const ServerSettings& Current();
	// Reads the file again; earlier references stay valid but keep the old
	// values. For tests.
	static void Reload();
	// CHIRPA_CONFIG when set, else chirpa.conf in the settings folder.
	static BString FilePath();

	BString DispatchHost() const;
	int32 DispatchPort() const;
	BString NexusHost() const; // may carry ":port"
	BString SiteUrl() const;
	BString ChallengeProductId() const;
	BString ChallengeKey() const;
	BString CaFile() const; // an extra trusted CA file; empty for none
	BString MailDomain() const;
	int32 PassportTimeout() const; // seconds
	// Seconds without a line from the notification server before a PNG, and
	// again before the connection counts as dead.
	int32 PingInterval() const;
	// Seconds a dispatch or notification server may take to answer a sign-in step.
	int32 SigninTimeout() const;
	// Longest wait between two reconnection attempts, in seconds.
	int32 ReconnectMaxDelay() const;

private:
	void Load(const char* path);
	void ParseLine(const BString& line, const char* path, int32 number);
	bool SetValue(const BString& key, const BString& value, bool* known);

	BString dispatchHost;
	int32 dispatchPort;
	BString nexusHost;
	BString siteUrl;
	BString challengeProductId;
	BString challengeKey;
	BString caFile;
	BString mailDomain;
	int32 passportTimeout;
	int32 pingInterval;
	int32 signinTimeout;
	int32 reconnectMaxDelay;
};

#endif // CHIRPA_SETTINGS_SERVERSETTINGS_H

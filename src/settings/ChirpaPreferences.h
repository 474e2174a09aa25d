#ifndef CHIRPA_SETTINGS_CHIRPAPREFERENCES_H
#define CHIRPA_SETTINGS_CHIRPAPREFERENCES_H

#include <mutex>
#include <vector>

#include <String.h>
#include <SupportDefs.h>

// The program's own options, kept in "chirpa-preferences" in the settings
// folder as "key = value" lines. The program writes this file (the user
// writes chirpa.conf); keys it does not know are kept and written back, so a
// newer version's options survive an older one. Safe from any thread.
class ChirpaPreferences {
public:
	// Loads the file in the settings folder.
	ChirpaPreferences();
	// Loads the file at path and saves there; for tests.
	explicit ChirpaPreferences(const char* path);
	// Saves when something changed since the last save.
	~ChirpaPreferences();

	// The file in the settings folder; empty when there is none.
	static BString FilePath();

	// A missing key, or a value that is not of the type (or outside
	// low..high), gives the default.
	bool GetBool(const char* key, bool defaultValue) const;
	int32 GetInt32(const char* key, int32 defaultValue, int32 low, int32 high) const;
	BString GetString(const char* key, const char* defaultValue) const;

	void SetBool(const char* key, bool value);
	void SetInt32(const char* key, int32 value);
	// Control characters (a line break would end the line) become blanks.
	void SetString(const char* key, const char* value);

	// Replaces the file in one step; a missing settings folder is made.
	status_t Save();

	// The keys the program uses.
	static constexpr const char* kKeepHistory = "keep_history"; // bool, default true
	static constexpr const char* kNotifyMessages = "notify_messages"; // bool, default true
	static constexpr const char* kNotifyOnline = "notify_online"; // bool, default false

	ChirpaPreferences(const ChirpaPreferences&) = delete;
	ChirpaPreferences& operator=(const ChirpaPreferences&) = delete;

private:
	struct Line {
		BString key; // empty for a comment line
		BString value; // the comment itself for a comment line
	};

	void _Load();
	void _ParseLine(const BString& line, int32 number);
	bool _Find(const char* key, BString* value) const;
	void _Set(const char* key, const BString& value);

	BString path;
	bool pathIsDefault;

	mutable std::mutex linesLock;
	std::vector<Line> lines; // guarded by linesLock, in file order
	bool changed; // guarded by linesLock
};

#endif // CHIRPA_SETTINGS_CHIRPAPREFERENCES_H

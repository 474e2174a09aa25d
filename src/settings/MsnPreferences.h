#ifndef CHIRPA_SETTINGS_MSNPREFERENCES_H
#define CHIRPA_SETTINGS_MSNPREFERENCES_H

#include <vector>

#include <SecretText.h>
#include <String.h>
#include <SupportDefs.h>

class BMessage;

// The application's settings: loaded from "chirpasettings" in the user's
// settings folder when built, written back by Save and when destroyed. The
// password lives in the desktop keyring; an older file's clear-text password
// stays in the file only until the keyring has taken it.
class MsnPreferences {
public:
	MsnPreferences();
	~MsnPreferences();

	// Writes the file and the keyring; B_OK, or why the file could not be
	// written (the record is unchanged either way).
	status_t Save();

	// The alert text for the last Save's failure, empty after a success.
	BString SaveProblem() const;
	// The alert text about a settings file that could not be read, once:
	// empty afterwards, and empty when the file was fine.
	BString TakeReadProblem();

	// The values of the three list settings; the settings file keeps the
	// numbers.
	static const int32 kGroupingNone = 1;
	static const int32 kGroupingMsn = 2; // the service's groups
	static const int32 kGroupingOnline = 3; // "Online" and "Offline"
	static const int32 kSortingStatus = 1;
	static const int32 kSortingAccount = 2;
	static const int32 kSortingNickname = 3;
	static const int32 kDisplayNickname = 1;
	static const int32 kDisplayAccount = 2;
	static const int32 kDisplayAccountNickname = 3; // "account <nickname>"
	static const int32 kDisplayNicknameAccount = 4; // "nickname <account>"

	// What a row shows for a display setting: empty for an unknown one.
	static BString DisplayText(
	        int32 displaymethod, const BString& account, const BString& nickname);

	// The password is held masked: Password gives a clear copy, which the
	// caller wipes (BString::Wipe) once used.
	void SetPassword(const char* text);
	BString Password() const;

	BString account;
	BString initialstatus;
	int32 groupmethod;
	int32 displaymethod;
	int32 sortmethod;

	MsnPreferences(const MsnPreferences&) = delete;
	MsnPreferences& operator=(const MsnPreferences&) = delete;

private:
	void _SetDefaults();
	bool _Load(const char* path, std::vector<char>* bytes);
	void _KeepUnreadable(const char* path, const std::vector<char>& bytes);
	void _Take(const BMessage& settings);
	status_t _WriteFile(const char* folder, const BMessage& settings);
	bool _KeepPassword();

	SecretText password;
	// The account whose password the keyring could not tell at start-up:
	// its empty password means "unknown", and must not clear a saved one.
	BString unknownPasswordAccount;

	BString saveProblem; // the last Save's failure, for SaveProblem
	BString readProblem; // told once by TakeReadProblem
	// A file that could not be read, nor be put aside: it is never replaced.
	bool keepUnreadableFile;
	// The file read held the password in the clear, not yet in the keyring.
	bool passwordInFile;
};

#endif // CHIRPA_SETTINGS_MSNPREFERENCES_H

#include <vector>

#include <Entry.h>
#include <File.h>
#include <FindDirectory.h>
#include <Keyring.h>
#include <Message.h>
#include <OS.h>
#include <Path.h>

#include "AtomicFile.h"
#include "MsnPreferences.h"
#include "ServerSettings.h"

namespace {

const char* const kFileName = "chirpasettings";
const char* const kUnreadableSuffix = ".unreadable";

const int32 kDefaultGroupmethod = MsnPreferences::kGroupingMsn;
const int32 kDefaultDisplaymethod = MsnPreferences::kDisplayNickname;
const int32 kDefaultSortmethod = MsnPreferences::kSortingNickname;

// A settings message takes a few hundred bytes; reading stops here, so a
// huge or endless file costs no more than this.
const size_t kMaximumFileSize = 64 * 1024;


void
TakeString(const BMessage& settings, const char* name, BString* field)
{
	BString value;
	if (settings.FindString(name, &value) == B_OK)
		*field = value;
}


void
TakeInt32(const BMessage& settings, const char* name, int32* field)
{
	int32 value;
	if (settings.FindInt32(name, &value) == B_OK)
		*field = value;
}


// Why a file operation failed, as the end of a sentence for the user.
const char*
ProblemText(status_t status)
{
	switch (status) {
	case B_DEVICE_FULL:
		return "the disk is full";
	case B_FILE_TOO_LARGE:
		return "the file is larger than this program may write";
	case B_READ_ONLY_DEVICE:
		return "the disk is read-only";
	case B_PERMISSION_DENIED:
		return "permission was denied";
	case B_FILE_EXISTS:
		return "the old file, which could not be read, stays in its place";
	case B_IS_A_DIRECTORY:
		return "a folder has the file's name";
	case B_NOT_A_DIRECTORY:
	case B_ENTRY_NOT_FOUND:
		return "the settings folder does not exist and cannot be made";
	case B_NAME_TOO_LONG:
		return "the file's path is too long";
	case B_NO_MEMORY:
		return "there is not enough memory";
	default:
		return "an input/output error occurred";
	}
}

} // namespace


MsnPreferences::MsnPreferences()
    : groupmethod(kDefaultGroupmethod)
    , displaymethod(kDefaultDisplaymethod)
    , sortmethod(kDefaultSortmethod)
    , keepUnreadableFile(false)
    , passwordInFile(false)
{
	BPath path;
	if (find_directory(B_USER_SETTINGS_DIRECTORY, &path) == B_OK && path.Append(kFileName) == B_OK
	        && BEntry(path.Path()).IsFile()) {
		std::vector<char> bytes;
		bool loaded = _Load(path.Path(), &bytes);
		// Saving would overwrite what the file still holds (an account at
		// least): it is put aside first, and the user is told.
		if (!loaded && (!bytes.empty() || BFile(path.Path(), B_READ_ONLY).InitCheck() != B_OK))
			_KeepUnreadable(path.Path(), bytes);
		// An older file holds the password in the clear.
		BPrivate::WipeMemory(bytes.data(), bytes.capacity());
		if (loaded)
			return;
	}
	_SetDefaults();
}


MsnPreferences::~MsnPreferences()
{
	Save();
}


status_t
MsnPreferences::Save()
{
	// An older file's clear-text password leaves the file only once the
	// keyring holds it; losing it for want of a keyring would be worse.
	if (_KeepPassword())
		passwordInFile = false;
	BMessage settings(0);
	settings.AddString("Account", account);
	if (passwordInFile && !password.IsEmpty()) {
		BString clear = Password();
		settings.AddString("Password", clear);
		clear.Wipe();
	}
	settings.AddString("Initialstatus", initialstatus);
	settings.AddInt32("Groupmethod", groupmethod);
	settings.AddInt32("Sortmethod", sortmethod);
	settings.AddInt32("Displaymethod", displaymethod);

	// A missing settings folder is made, private to the user, so the settings
	// of a first run are not silently dropped.
	BPath folder;
	status_t status = find_directory(B_USER_SETTINGS_DIRECTORY, &folder, true);
	if (status == B_OK)
		status = _WriteFile(folder.Path(), settings);
	settings.Wipe();

	saveProblem = "";
	if (status != B_OK) {
		BPath path;
		find_directory(B_USER_SETTINGS_DIRECTORY, &path);
		path.Append(kFileName);
		saveProblem << "Your settings could not be saved to " << path.Path() << ": "
		            << ProblemText(status) << ".";
	}
	return status;
}


void
MsnPreferences::SetPassword(const char* text)
{
	password.SetTo(text);
}


BString
MsnPreferences::Password() const
{
	BString clear;
	password.Reveal(&clear);
	return clear;
}


BString
MsnPreferences::SaveProblem() const
{
	return saveProblem;
}


BString
MsnPreferences::TakeReadProblem()
{
	BString problem = readProblem;
	readProblem = "";
	return problem;
}


BString
MsnPreferences::DisplayText(int32 displaymethod, const BString& account, const BString& nickname)
{
	BString text;
	switch (displaymethod) {
	case kDisplayNickname:
		text = nickname;
		break;
	case kDisplayAccount:
		text = account;
		break;
	case kDisplayAccountNickname:
		text << account << " <" << nickname << ">";
		break;
	case kDisplayNicknameAccount:
		text << nickname << " <" << account << ">";
		break;
	default:
		break;
	}
	return text;
}


void
MsnPreferences::_SetDefaults()
{
	account = "@";
	account << ServerSettings::Current().MailDomain();
	password.Clear();
	initialstatus = "NLN";
	groupmethod = kDefaultGroupmethod;
	displaymethod = kDefaultDisplaymethod;
	sortmethod = kDefaultSortmethod;
}


// True when the file held a settings message; bytes keeps what was read.
bool
MsnPreferences::_Load(const char* path, std::vector<char>* bytes)
{
	// From here on a field missing from the file stays empty, not default.
	BFile file(path, B_READ_ONLY);
	if (file.InitCheck() == B_OK) {
		bytes->resize(kMaximumFileSize);
		ssize_t got = file.ReadAt(0, bytes->data(), bytes->size());
		bytes->resize(got > 0 ? size_t(got) : 0);
	}

	BMessage settings;
	if (bytes->empty() || settings.Unflatten(bytes->data(), ssize_t(bytes->size())) != B_OK)
		return false;
	_Take(settings);
	settings.Wipe();
	return true;
}


// Keeps an unreadable settings file as "chirpasettings.unreadable" (an
// older one is replaced). A symbolic link stays where it is, pointing to
// the same file, and the bytes it led to are what is kept.
void
MsnPreferences::_KeepUnreadable(const char* path, const std::vector<char>& bytes)
{
	BPath folder;
	BPath(path).GetParent(&folder);
	BString name(kFileName);
	name << kUnreadableSuffix;
	BPath kept(folder.Path(), name.String());

	BEntry entry(path);
	status_t status;
	if (entry.IsSymLink() && !bytes.empty())
		status = AtomicFile::Write(folder.Path(), name.String(), bytes.data(), bytes.size());
	else
		status = entry.Rename(kept.Path(), true);

	readProblem = "Your settings could not be read and were reset; ";
	if (status == B_OK) {
		readProblem << "the old file was kept as " << kept.Path() << ".";
	} else {
		keepUnreadableFile = true;
		readProblem << "the old file " << path << " could not be kept aside ("
		            << ProblemText(status) << ") and will not be replaced.";
	}
}


void
MsnPreferences::_Take(const BMessage& settings)
{
	TakeString(settings, "Account", &account);
	TakeString(settings, "Initialstatus", &initialstatus);
	TakeInt32(settings, "Groupmethod", &groupmethod);
	TakeInt32(settings, "Sortmethod", &sortmethod);
	TakeInt32(settings, "Displaymethod", &displaymethod);

	// Older files hold the password in the clear; it moves to the keyring at
	// the next save.
	BString clear;
	if (settings.FindString("Password", &clear) == B_OK) {
		passwordInFile = true;
	} else if (!account.IsEmpty()) {
		status_t status = BKeyring::LookupPassword(account.String(), &clear);
		if (status != B_OK && status != B_NAME_NOT_FOUND)
			unknownPasswordAccount = account;
	}
	password.SetTo(clear.String());
	clear.Wipe();
}


status_t
MsnPreferences::_WriteFile(const char* folder, const BMessage& settings)
{
	if (keepUnreadableFile)
		return B_FILE_EXISTS;
	ssize_t size = settings.FlattenedSize();
	if (size <= 0)
		return B_BAD_DATA;
	std::vector<char> bytes(static_cast<size_t>(size));
	status_t status = settings.Flatten(bytes.data(), size);
	if (status == B_OK)
		status = AtomicFile::Write(folder, kFileName, bytes.data(), bytes.size());
	// The password is in it while the keyring cannot take it.
	BPrivate::WipeMemory(bytes.data(), bytes.size());
	return status;
}


// True when the keyring now holds the password, or there is none to keep.
bool
MsnPreferences::_KeepPassword()
{
	if (password.IsEmpty()) {
		if (!account.IsEmpty() && account != unknownPasswordAccount)
			BKeyring::ClearPassword(account.String());
		return true;
	}
	if (account.IsEmpty())
		return false;
	BString clear = Password();
	status_t status = BKeyring::StorePassword(account.String(), clear.String());
	clear.Wipe();
	if (status != B_OK)
		return false;
	if (account == unknownPasswordAccount)
		unknownPasswordAccount = "";
	return true;
}

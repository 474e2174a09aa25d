#include <vector>

#include <Entry.h>
#include <File.h>
#include <FindDirectory.h>
#include <Keyring.h>
#include <Message.h>
#include <Path.h>

#include "AtomicFile.h"
#include "MsnPreferences.h"
#include "ServerSettings.h"

namespace {

const char* const kFileName = "chirpasettings";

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


} // namespace


MsnPreferences::MsnPreferences()
    : groupmethod(kDefaultGroupmethod)
    , displaymethod(kDefaultDisplaymethod)
    , sortmethod(kDefaultSortmethod)
{
	BPath path;
	if (find_directory(B_USER_SETTINGS_DIRECTORY, &path) == B_OK && path.Append(kFileName) == B_OK
	        && BEntry(path.Path()).IsFile()) {
		_Load(path.Path());
		return;
	}

	account = "@";
	account << ServerSettings::Current().MailDomain();
	initialstatus = "NLN";
}


MsnPreferences::~MsnPreferences()
{
	Save();
}


void
MsnPreferences::Save()
{
	BMessage settings(0);
	settings.AddString("Account", account);
	settings.AddString("Initialstatus", initialstatus);
	settings.AddInt32("Groupmethod", groupmethod);
	settings.AddInt32("Sortmethod", sortmethod);
	settings.AddInt32("Displaymethod", displaymethod);

	// A missing settings folder is made, private to the user, so the settings
	// of a first run are not silently dropped.
	BPath folder;
	if (find_directory(B_USER_SETTINGS_DIRECTORY, &folder, true) == B_OK)
		_WriteFile(folder.Path(), settings);

	_KeepPassword();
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
MsnPreferences::_Load(const char* path)
{
	// From here on a field missing from the file stays empty, not default.
	BFile file(path, B_READ_ONLY);
	std::vector<char> bytes;
	if (file.InitCheck() == B_OK) {
		bytes.resize(kMaximumFileSize);
		ssize_t got = file.ReadAt(0, bytes.data(), bytes.size());
		bytes.resize(got > 0 ? size_t(got) : 0);
	}

	BMessage settings;
	if (!bytes.empty() && settings.Unflatten(bytes.data(), ssize_t(bytes.size())) == B_OK)
		_Take(settings);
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
	if (settings.FindString("Password", &password) == B_OK || account.IsEmpty())
		return;
	status_t status = BKeyring::LookupPassword(account.String(), &password);
	if (status != B_OK && status != B_NAME_NOT_FOUND)
		unknownPasswordAccount = account;
}


bool
MsnPreferences::_WriteFile(const char* folder, const BMessage& settings) const
{
	ssize_t size = settings.FlattenedSize();
	if (size <= 0)
		return false;
	std::vector<char> bytes(static_cast<size_t>(size));
	if (settings.Flatten(bytes.data(), size) != B_OK)
		return false;
	return AtomicFile::Write(folder, kFileName, bytes.data(), bytes.size()) == B_OK;
}


void
MsnPreferences::_KeepPassword()
{
	if (account.IsEmpty())
		return;
	if (password.IsEmpty()) {
		if (account != unknownPasswordAccount)
			BKeyring::ClearPassword(account.String());
		return;
	}
	if (BKeyring::StorePassword(account.String(), password.String()) == B_OK
	        && account == unknownPasswordAccount)
		unknownPasswordAccount = "";
}

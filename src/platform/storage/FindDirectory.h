#ifndef CHIRPA_STORAGE_FINDDIRECTORY_H
#define CHIRPA_STORAGE_FINDDIRECTORY_H

#include <SupportDefs.h>

class BPath;

enum directory_which {
	B_USER_SETTINGS_DIRECTORY = 3009,
	B_USER_DATA_DIRECTORY = 3012,
	B_USER_DOWNLOADS_DIRECTORY = 3100,
};

// B_USER_SETTINGS_DIRECTORY is $XDG_CONFIG_HOME when it is an absolute path,
// else $HOME/.config (the password database's home folder when HOME is unset
// or relative); B_USER_DATA_DIRECTORY likewise $XDG_DATA_HOME, else
// $HOME/.local/share. With createIt the missing folders are made with mode
// 0700.
// B_USER_DOWNLOADS_DIRECTORY is XDG_DOWNLOAD_DIR from user-dirs.dirs in the
// settings folder ("$HOME/..." or an absolute path), else $HOME/Downloads;
// with createIt a missing folder is made with mode 0755.
status_t find_directory(directory_which which, BPath* path, bool createIt = false);

#endif // CHIRPA_STORAGE_FINDDIRECTORY_H

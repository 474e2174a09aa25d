#ifndef CHIRPA_INTERFACE_FILEPANEL_H
#define CHIRPA_INTERFACE_FILEPANEL_H

#include <Message.h>
#include <Messenger.h>
#include <String.h>

enum file_panel_mode {
	B_OPEN_PANEL,
};

// The toolkit's native file chooser, for picking one file to open. Show
// returns at once; when the user picks a file, a copy of the panel's message
// with the file's path in "path" (string) goes to the target. Nothing is
// sent when the chooser is cancelled. While it is open, other windows keep
// running and the main thread's layer steps go on; the application's own
// messages wait until it closes.
class BFilePanel {
public:
	BFilePanel(file_panel_mode mode = B_OPEN_PANEL, BMessenger* target = NULL,
	        BMessage* message = NULL);
	~BFilePanel();

	void SetTarget(BMessenger target);
	// Takes a copy of message.
	void SetMessage(BMessage* message);
	void SetTitle(const char* title);
	void Show();

	// Opens folder in the desktop's file manager; B_OK when it was handed
	// over.
	static status_t OpenFolder(const char* folder);

	BFilePanel(const BFilePanel&) = delete;
	BFilePanel& operator=(const BFilePanel&) = delete;

private:
	BMessenger target;
	BMessage message;
	BString title;
};

#endif // CHIRPA_INTERFACE_FILEPANEL_H

#include <string>

#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/filename.H>

#include <Application.h>
#include <FilePanel.h>


BFilePanel::BFilePanel(file_panel_mode mode, BMessenger* newTarget, BMessage* newMessage)
    : message(static_cast<uint32>(0))
    , title("Open")
{
	if (newTarget != NULL)
		target = *newTarget;
	if (newMessage != NULL)
		message = *newMessage;
}


BFilePanel::~BFilePanel()
{
}


void
BFilePanel::SetTarget(BMessenger newTarget)
{
	target = newTarget;
}


void
BFilePanel::SetMessage(BMessage* newMessage)
{
	if (newMessage != NULL)
		message = *newMessage;
}


void
BFilePanel::SetTitle(const char* newTitle)
{
	title = newTitle;
}


namespace {

// While the chooser's own loop runs on the main thread, the steps other
// threads queue for it (windows made, shown, retitled) run too, as they do
// in the main loop; each queued step wakes the loop, so none waits for the
// chooser to close. FLTK's own chooser is used, not the GTK one: GTK's loop
// sleeps until a GTK event comes and would hold the steps back meanwhile.
void
RunStepsWhileChoosing(void*)
{
	BPrivate::RunMainThreadSteps();
}

} // namespace


void
BFilePanel::Show()
{
	BMessenger to = target;
	BMessage chosen = message;
	std::string heading = title.String();
	BPrivate::PostToMainThread([to, chosen, heading]() mutable {
		Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
		Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_FILE);
		chooser.title(heading.c_str());
		Fl::add_check(&RunStepsWhileChoosing);
		int result = chooser.show();
		Fl::remove_check(&RunStepsWhileChoosing);
		if (result != 0 || chooser.filename() == NULL)
			return;
		chosen.AddString("path", chooser.filename());
		to.SendMessage(&chosen);
	});
}


status_t
BFilePanel::OpenFolder(const char* folder)
{
	if (folder == NULL || folder[0] != '/')
		return B_BAD_VALUE;
	// A file URI with every byte outside the unreserved set escaped, so the
	// name reaches the file manager as one path whatever it holds.
	std::string uri = "file://";
	static const char* const hex = "0123456789ABCDEF";
	for (const char* c = folder; *c != '\0'; c++) {
		unsigned char byte = static_cast<unsigned char>(*c);
		if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')
		        || (byte >= '0' && byte <= '9') || byte == '/' || byte == '-' || byte == '_'
		        || byte == '.' || byte == '~') {
			uri += static_cast<char>(byte);
		} else {
			uri += '%';
			uri += hex[byte >> 4];
			uri += hex[byte & 0xf];
		}
	}
	char error[256];
	return fl_open_uri(uri.c_str(), error, sizeof(error)) ? B_OK : B_ERROR;
}

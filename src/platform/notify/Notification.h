#ifndef CHIRPA_NOTIFY_NOTIFICATION_H
#define CHIRPA_NOTIFY_NOTIFICATION_H

#include <Message.h>
#include <Messenger.h>
#include <String.h>
#include <SupportDefs.h>

// A desktop notification, shown through the desktop's notification service.
// Each object shows one notification at a time: sending it again replaces
// what it showed. Nothing here waits for the service; without one, nothing
// is shown and nothing fails.
class BNotification {
public:
	BNotification();
	// The notification shown stays until the desktop takes it away; its
	// activation goes nowhere any more.
	~BNotification();

	// Plain text; it is escaped for services that read markup.
	void SetTitle(const BString& title);
	void SetContent(const BString& content);
	// A name of the icon theme, "chirpa" for the program's own.
	void SetIcon(const BString& icon);
	// When the user activates the notification, a copy of message goes to
	// target.
	void SetOnClick(const BMessenger& target, const BMessage& message);

	// Shows the notification, or replaces the one this object showed. B_OK
	// once it is handed on; the service may still be missing.
	status_t Send();

	BNotification(const BNotification&) = delete;
	BNotification& operator=(const BNotification&) = delete;

private:
	int32 handle; // the kit's record of this notification
	BString title;
	BString content;
	BString icon;
	BMessenger target;
	BMessage message;
};

#endif // CHIRPA_NOTIFY_NOTIFICATION_H

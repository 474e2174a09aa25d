#ifndef CHIRPA_APP_MESSENGER_H
#define CHIRPA_APP_MESSENGER_H

#include <SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;

// A handle on a looper by its token: sending to a looper that has quit fails
// with B_BAD_HANDLER instead of touching freed memory.
class BMessenger {
public:
	BMessenger();
	BMessenger(const BHandler* handler, const BLooper* looper = NULL,
		status_t* result = NULL);
	BMessenger(const BMessenger& other);
	~BMessenger();
	BMessenger& operator=(const BMessenger& other);
	bool operator==(const BMessenger& other) const;
	bool operator!=(const BMessenger& other) const;

	bool IsValid() const;
	status_t SendMessage(BMessage* message) const;
	status_t SendMessage(uint32 command) const;
	int32 Token() const;

private:
	int32 token;
};

#endif // CHIRPA_APP_MESSENGER_H

#ifndef CHIRPA_APP_HANDLER_H
#define CHIRPA_APP_HANDLER_H

#include <SupportDefs.h>
#include <String.h>

class BLooper;
class BMessage;

class BHandler {
public:
	BHandler(const char* name = NULL);
	virtual ~BHandler();

	virtual void MessageReceived(BMessage* message);

	BLooper* Looper() const;
	const char* Name() const;
	void SetName(const char* name);

private:
	friend class BLooper;
	BString name;
	BLooper* looper; // not owned; set while the handler belongs to a looper
};

#endif // CHIRPA_APP_HANDLER_H

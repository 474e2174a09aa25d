#ifndef CHIRPA_INTERFACE_INVOKER_H
#define CHIRPA_INTERFACE_INVOKER_H

#include <memory>

#include <Messenger.h>
#include <SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;

// Holds a message and a target and posts a copy of the message on Invoke.
// The target is kept as a messenger (a looper token), so invoking after the
// target has quit drops the message instead of touching freed memory.
class BInvoker {
public:
	BInvoker();
	BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper = NULL);
	BInvoker(BMessage* message, BMessenger target);
	virtual ~BInvoker();

	// Takes ownership of message (NULL clears it).
	virtual status_t SetMessage(BMessage* message);
	BMessage* Message() const;
	uint32 Command() const;

	virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = NULL);
	virtual status_t SetTarget(BMessenger messenger);
	bool IsTargetLocal() const;
	BHandler* Target(BLooper** looper = NULL) const;
	BMessenger Messenger() const;
	// Whether a target was given (controls without one post to their window).
	bool HasTarget() const;

	// Posts a copy of message (or of the invoker's own message when NULL) to
	// the target. B_BAD_VALUE without a message, B_BAD_HANDLER without a
	// target that is still there.
	virtual status_t Invoke(BMessage* message = NULL);

protected:
	// Fills copy with message (the invoker's own when NULL) plus "when" and
	// "source"; false when there is no message.
	bool PrepareInvocation(const BMessage* which, const void* source, BMessage& copy) const;
	// Posts copy to the target, or, when none was given, to the looper
	// registered under fallbackToken (a control's window).
	status_t Deliver(const BMessage& copy, int32 fallbackToken);

private:
	BInvoker(const BInvoker&) = delete;
	BInvoker& operator=(const BInvoker&) = delete;

	std::unique_ptr<BMessage> message;
	BMessenger messenger;
	const BHandler* targetHandler; // not owned; only reported back by Target
	bool hasTarget;
};

#endif // CHIRPA_INTERFACE_INVOKER_H

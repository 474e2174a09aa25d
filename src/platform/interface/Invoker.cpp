/*
 * Keeps an owned message together with a messenger and sends the one through the other. Plain
 * invoking sends the message as it is; controls can instead prepare a stamped copy and deliver it,
 * falling back to a looper token when no target was set.
 */
#include <Handler.h>
#include <Invoker.h>
#include <Looper.h>
#include <Message.h>
#include <OS.h>


BInvoker::BInvoker()
    : targetHandler(nullptr)
    , hasTarget(false)
{
}


BInvoker::BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper)
    : message(message)
    , targetHandler(nullptr)
    , hasTarget(false)
{
	// Inside a constructor this virtual call reaches BInvoker's own version, never a subclass
	// override.
	SetTarget(handler, looper);
}


BInvoker::BInvoker(BMessage* message, BMessenger target)
    : message(message)
    , messenger(target)
    , targetHandler(nullptr)
    , hasTarget(true)
{
}


BInvoker::~BInvoker() = default;


status_t
BInvoker::SetMessage(BMessage* newMessage)
{
	// Resetting to the pointer already held would delete the message and keep a dangling pointer.
	if (newMessage != message.get())
		message.reset(newMessage);
	return B_OK;
}


BMessage*
BInvoker::Message() const
{
	return message.get();
}


uint32
BInvoker::Command() const
{
	return message ? message->what : 0;
}


status_t
BInvoker::SetTarget(const BHandler* handler, const BLooper* looper)
{
	targetHandler = handler;
	// Records that a target was asked for, even if building the messenger below fails. Deliver
	// then reports the failed send instead of falling back to the window.
	hasTarget = handler != nullptr || looper != nullptr;
	if (!hasTarget) {
		messenger = BMessenger();
		return B_OK;
	}
	status_t result = B_OK;
	messenger = BMessenger(handler, looper, &result);
	return result;
}


status_t
BInvoker::SetTarget(BMessenger target)
{
	targetHandler = nullptr;
	messenger = target;
	hasTarget = true;
	return B_OK;
}


bool
BInvoker::IsTargetLocal() const
{
	return true;
}


BHandler*
BInvoker::Target(BLooper** looper) const
{
	if (looper != nullptr)
		*looper = nullptr;
	return const_cast<BHandler*>(targetHandler);
}


BMessenger
BInvoker::Messenger() const
{
	return messenger;
}


bool
BInvoker::HasTarget() const
{
	return hasTarget;
}


status_t
BInvoker::Invoke(BMessage* which)
{
	BMessage* toSend = which != nullptr ? which : message.get();
	if (toSend == nullptr)
		return B_BAD_VALUE;
	return messenger.SendMessage(toSend);
}


bool
BInvoker::PrepareInvocation(const BMessage* which, const void* source, BMessage& copy) const
{
	const BMessage* original = which != nullptr ? which : message.get();
	if (original == nullptr)
		return false;
	// The fields go into the copy, so the stored message does not gain another "when" and "source"
	// with each invocation.
	copy = *original;
	copy.AddInt64("when", system_time());
	copy.AddPointer("source", source);
	return true;
}


status_t
BInvoker::Deliver(const BMessage& copy, int32 fallbackToken)
{
	if (hasTarget)
		return messenger.SendMessage(const_cast<BMessage*>(&copy));
	return BPrivate::PostToLooper(fallbackToken, copy);
}

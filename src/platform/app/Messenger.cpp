/*
 * Addresses a looper by its token rather than by pointer, so a messenger can outlive its looper,
 * be copied freely and be compared by number; sending and validity checks hand the token to the
 * looper functions in BPrivate.
 */
#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>


BMessenger::BMessenger()
    : token(-1)
{
}


BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result)
    : token(-1)
{
	// An explicit looper wins over the handler's own. Without either, the token stays -1 and
	// result reports B_BAD_HANDLER.
	if (looper == nullptr && handler != nullptr)
		looper = handler->Looper();
	if (looper != nullptr)
		token = looper->Token();
	if (result != nullptr)
		*result = token >= 0 ? B_OK : B_BAD_HANDLER;
}


BMessenger::BMessenger(const BMessenger& other) = default;


BMessenger::~BMessenger() = default;


BMessenger& BMessenger::operator=(const BMessenger& other) = default;


bool
BMessenger::operator==(const BMessenger& other) const
{
	return token == other.token;
}


bool
BMessenger::operator!=(const BMessenger& other) const
{
	return token != other.token;
}


bool
BMessenger::IsValid() const
{
	return BPrivate::IsLooperRegistered(token);
}


status_t
BMessenger::SendMessage(BMessage* message) const
{
	if (message == nullptr)
		return B_BAD_VALUE;
	return BPrivate::PostToLooper(token, *message);
}


status_t
BMessenger::SendMessage(uint32 command) const
{
	BMessage message(command);
	return SendMessage(&message);
}


int32
BMessenger::Token() const
{
	return token;
}

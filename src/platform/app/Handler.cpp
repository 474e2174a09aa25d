/*
 * Base for message receivers: holds a name and a back pointer that BLooper maintains.
 */
#include <Handler.h>
#include <Looper.h>
#include <Message.h>


BHandler::BHandler(const char* name)
    : name(name)
    , looper(nullptr)
{
}


BHandler::~BHandler()
{
	// Without this the looper's handler list would keep a dangling pointer.
	if (looper != nullptr && looper != this)
		looper->RemoveHandler(this);
}


void
BHandler::MessageReceived(BMessage* message)
{
	// A message nobody understands is dropped.
}


BLooper*
BHandler::Looper() const
{
	return looper;
}


const char*
BHandler::Name() const
{
	return name.String();
}


void
BHandler::SetName(const char* newName)
{
	name = newName;
}

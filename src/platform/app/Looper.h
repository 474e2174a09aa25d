#ifndef CHIRPA_PLATFORM_LOOPER_H
#define CHIRPA_PLATFORM_LOOPER_H

#include <memory>

#include <Handler.h>
#include <OS.h>

class BMessage;

// A message loop on its own thread with a FIFO queue. Every looper is listed
// in a process-wide table under a unique token while it lives; Quit removes
// it first, so a post to a looper that has gone is dropped, never delivered to
// freed memory (BMessenger posts through that table).
class BLooper : public BHandler {
public:
	BLooper(const char* name = NULL, int32 priority = B_NORMAL_PRIORITY);
	virtual ~BLooper();

	// Starts the looper's thread (the looper is locked by its creator until then,
	// as on BeOS: Run unlocks it).
	virtual thread_id Run();
	// Stops the loop and deletes the looper. Called on the looper's own thread
	// it ends that thread after the current message; from another thread (the
	// looper locked by the caller) it waits for the thread to end.
	virtual void Quit();
	virtual bool QuitRequested();

	// Posts a copy; the caller keeps message. B_OK, or an error when the
	// looper has quit or its queue refuses the message.
	status_t PostMessage(BMessage* message);
	status_t PostMessage(uint32 command);

	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	virtual void MessageReceived(BMessage* message) override;
	BMessage* CurrentMessage() const;

	bool Lock();
	void Unlock();
	bool IsLocked() const;
	status_t LockWithTimeout(bigtime_t timeout);

	thread_id Thread() const;
	int32 Token() const;
	// The looper registered under token, locked, or NULL when it has gone.
	static BLooper* LockLooper(int32 token);

	struct Private;

protected:
	// Hook for subclasses whose loop runs elsewhere (the application's runs on
	// the main thread): handles one message taken from the queue.
	void DispatchOne(BMessage* message);

private:
	friend struct Private;
	std::unique_ptr<Private> internal;
};

#endif // CHIRPA_PLATFORM_LOOPER_H

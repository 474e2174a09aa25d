#ifndef CHIRPA_APP_LOOPER_H
#define CHIRPA_APP_LOOPER_H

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
	// Messages waiting behind the one being handled.
	int32 CountQueuedMessages() const;

	bool Lock();
	void Unlock();
	bool IsLocked() const;
	status_t LockWithTimeout(bigtime_t timeout);

	// Handlers other than the looper itself (a window's views) name the
	// looper as theirs while they belong to it; the looper does not own them.
	void AddHandler(BHandler* handler);
	bool RemoveHandler(BHandler* handler);

	thread_id Thread() const;
	int32 Token() const;
	// The looper registered under token, locked, or NULL when it has gone.
	static BLooper* LockLooper(int32 token);

	struct Private;

protected:
	// Hook for subclasses whose loop runs elsewhere (the application's runs on
	// the main thread): handles one message taken from the queue. The caller
	// holds the looper's lock.
	void DispatchOne(BMessage* message);
	// For loops that run elsewhere: the oldest queued message (the caller owns
	// it), or NULL when the queue is empty.
	BMessage* NextQueuedMessage();
	// For loops that run elsewhere: called from the posting thread after a
	// message was queued, instead of waking the looper's own thread.
	void SetQueueWaker(void (*waker)());

	// Run around every dispatch on the looper's thread, with the looper
	// locked (a window holds the GUI lock in between).
	virtual void DispatchStarting();
	virtual void DispatchEnded();

	// Quit from another thread without waiting: the looper's own thread ends
	// the loop, deletes the looper and reports its end to the application,
	// which joins it. Windows quit this way, as the main thread may not wait.
	void QuitWithoutWaiting();
	// True on the looper's own thread.
	bool IsLooperThread() const;

private:
	friend struct Private;
	std::unique_ptr<Private> internal;
};

namespace BPrivate {

// Posts a copy of message to the looper registered under token: B_OK, or
// B_BAD_HANDLER when no looper has that token (any more). Callable from any
// thread; FLTK callbacks post this way, by token, never by pointer.
status_t PostToLooper(int32 token, const BMessage& message);
// The same without the copy: the looper takes message itself (it is freed
// when refused).
status_t PostToLooper(int32 token, std::unique_ptr<BMessage> message);
// Whether a looper is registered under token, without locking it.
bool IsLooperRegistered(int32 token);
// Waits until the looper under token has handled every message posted to it
// before the call (tests settle a window this way): B_OK, B_TIMED_OUT, or
// B_BAD_HANDLER when no looper has that token. The caller must not hold that
// looper's lock.
status_t SyncLooper(int32 token, bigtime_t timeout);

// While one lives on a thread, the posts that thread makes are queued at
// once but their loopers are woken only at Flush or at the end of the
// outermost batch, each looper once: a receive thread posts every event of
// one read this way. Any blocking wait of the thread flushes first.
class PostBatch {
public:
	PostBatch();
	~PostBatch();
	// Wakes every looper the calling thread has posted to since its last flush.
	static void Flush();

	PostBatch(const PostBatch&) = delete;
	PostBatch& operator=(const PostBatch&) = delete;
};

} // namespace BPrivate

#endif // CHIRPA_APP_LOOPER_H

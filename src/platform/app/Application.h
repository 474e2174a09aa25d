#ifndef CHIRPA_APP_APPLICATION_H
#define CHIRPA_APP_APPLICATION_H

#include <functional>

#include <AppDefs.h>
#include <Looper.h>

class BWindow;

// The application's looper. Its loop runs on the thread that calls Run (the
// main thread): it waits on the event pump (FLTK's loop once the interface
// kit is linked, a plain wait otherwise), runs the queued main-thread steps,
// then handles the application's messages.
class BApplication : public BLooper {
public:
	BApplication(const char* signature);
	virtual ~BApplication();

	virtual thread_id Run() override;
	// Asks every window to quit (B_QUIT_REQUESTED) and ends Run once the last
	// window thread has reported its end.
	virtual void Quit() override;
	virtual bool QuitRequested() override;
	virtual void ReadyToRun();
	virtual void AboutRequested();
	virtual void MessageReceived(BMessage* message) override;
	virtual void DispatchMessage(BMessage* message, BHandler* handler) override;

	int32 CountWindows() const;
	BWindow* WindowAt(int32 index) const;
	const char* Signature() const;

	struct Private;

private:
	friend struct Private;
	std::unique_ptr<Private> internal;
};

extern BApplication* be_app;

namespace BPrivate {

// How the application's loop waits for work on the main thread. The
// interface kit installs FLTK's; Wake may be called from any thread.
class EventPump {
public:
	virtual ~EventPump();
	// Called once on the main thread before any other thread starts.
	virtual void Start() = 0;
	virtual void Wait() = 0;
	virtual void Wake() = 0;
	// The application has begun to quit: pending synchronous alerts end.
	virtual void ApplicationQuitting();
};

void SetEventPump(EventPump* pump); // not owned; lives for the whole process
EventPump* CurrentEventPump();

// Runs step on the main thread and waits for it (with the GUI lock released).
// On the main thread it runs at once. Fails with B_NOT_ALLOWED once Run has
// returned.
status_t RunOnMainThread(const std::function<void()>& step);
// Queues step for the main thread without waiting.
status_t PostToMainThread(std::function<void()> step);
bool IsMainThread();

// Runs the queued main-thread steps now (on the main thread only; a nested
// loop such as a synchronous alert's calls it between its waits).
void RunMainThreadSteps();
// True while the application is quitting (a new window is told to quit).
bool IsApplicationQuitting();

// Windows register with the application while they live. RegisterWindow and
// UnregisterWindow belong to the interface kit, which passes the looper side
// of the window to the two forms below (BWindow is incomplete here).
void RegisterWindow(BWindow* window);
void UnregisterWindow(BWindow* window);
void RegisterWindowLooper(BWindow* window, BLooper* looper);
void UnregisterWindowLooper(BLooper* looper);
// A window refused to quit while the application was quitting: the quit is
// called off (the windows that already went stay gone).
void CancelQuit();

// Every looper thread tells the application when it starts and, as its last
// act, when it ends; the main thread joins ended threads (window threads
// while Run loops, the rest at the latest when the application is deleted).
void LooperThreadStarted(BLooper* looper, thread_id thread);
void LooperThreadEnded(thread_id thread);

} // namespace BPrivate

#endif // CHIRPA_APP_APPLICATION_H

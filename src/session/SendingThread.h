#ifndef CHIRPA_SESSION_SENDINGTHREAD_H
#define CHIRPA_SESSION_SENDINGTHREAD_H

#include <atomic>
#include <functional>

#include <OS.h>
#include <String.h>

// The thread a session writes from, so that nobody who gives it something to
// send waits on the network. Whoever queues wakes it; it then runs the
// session's step, which writes what is queued and says how long the thread
// may sleep. Stop lets it write what is left (the session's flush) before it
// ends, and bounds how long anyone waits for that.
class SendingThread {
public:
	// What the thread runs: step writes (some of) what is queued and returns
	// how long to sleep unless woken (0: run it again at once,
	// B_INFINITE_TIMEOUT: until the next Wake); flush writes what is left
	// once Stop was called.
	typedef std::function<bigtime_t()> Step;
	typedef std::function<void()> Flush;

	SendingThread(const char* name, Step step, Flush flush);
	// Stops and joins the thread; the owner calls Stop and Join earlier when
	// the step uses anything that goes before this object.
	~SendingThread();

	status_t Start();
	// Something was queued (or the step's wait changed).
	void Wake();
	// The thread runs the flush and ends. The first call starts the bound:
	// WaitUntilFlushed waits no longer than bound after it.
	void Stop(bigtime_t bound);
	bool Stopping() const;
	// True once the flush has ended, false when the bound passed first.
	bool WaitUntilFlushed();
	void Join();

private:
	static int32 Run(void* data);
	void Loop();

	BString name;
	Step step;
	Flush flush;
	std::atomic<bool> stopping;
	std::atomic<bigtime_t> deadline; // system_time() WaitUntilFlushed gives up at
	sem_id wake; // released for each thing queued and to stop
	sem_id ended; // released once the flush has ended
	std::atomic<thread_id> thread; // -1: not running, or joined
};

#endif // CHIRPA_SESSION_SENDINGTHREAD_H

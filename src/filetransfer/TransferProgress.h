#ifndef CHIRPA_FILETRANSFER_TRANSFERPROGRESS_H
#define CHIRPA_FILETRANSFER_TRANSFERPROGRESS_H

#include <Messenger.h>
#include <OS.h>
#include <String.h>
#include <SupportDefs.h>

// The events of one transfer: progress at most every kInterval (the last
// byte always), the end, and the figures (rate, time left) of the progress.
class TransferProgress {
public:
	TransferProgress(uint32 cookie, bool outgoing, int64 size, BMessenger target);

	void Begin();
	void Update(int64 bytes);
	void Accepted(const BString& account) const;
	void Completed(const BString& name, const BString& path) const;
	void Failed(const BString& reason, bool declined = false) const;

	// Bytes a second over the transfer so far, and seconds left (-1 while
	// unknown).
	static int64 Rate(int64 bytes, bigtime_t elapsed);
	static int64 Remaining(int64 bytes, int64 size, int64 rate);

	static constexpr bigtime_t kInterval = 100000;

private:
	BMessage Event(uint32 what) const;

	uint32 cookie;
	bool outgoing;
	int64 size;
	BMessenger target;
	bigtime_t started;
	bigtime_t lastReport;
	int64 lastBytes;
};

#endif // CHIRPA_FILETRANSFER_TRANSFERPROGRESS_H

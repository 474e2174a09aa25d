#ifndef CHIRPA_NOTIFICATION_GROUPCHANGES_H
#define CHIRPA_NOTIFICATION_GROUPCHANGES_H

#include <functional>
#include <mutex>
#include <vector>

#include <String.h>
#include <SupportDefs.h>

// The user's changes to his groups that wait for the server: each is a plan
// of commands sent one after the other, the next once the server has
// answered the one before, so that a contact is taken out of its old group
// only after it is in the new one. Answers and errors are matched to a plan
// by transaction id.
class GroupChanges {
public:
	struct Step {
		BString command;
		BString arguments;
	};
	// Sends a step and gives its transaction id.
	typedef std::function<int32(const Step& step)> Sender;

	explicit GroupChanges(Sender sender);

	// Sends the plan's first step.
	void Start(const std::vector<Step>& plan);
	// The server answered trid: true when that was one of the plans' steps,
	// with *finished telling whether it was the plan's last; otherwise the
	// plan's next step has been sent.
	bool Answered(int32 trid, bool* finished);
	// The server refused trid: true when that was one of the plans' steps;
	// the rest of that plan is dropped.
	bool Refused(int32 trid);
	bool Pending() const;
	// Forgets every plan.
	void Clear();

	// The alert's text for an error number answering a group command.
	static BString RefusalText(int32 code);

	// The longest group name, in bytes once encoded for the wire.
	static const int32 kMaxNameLength = 61;

private:
	struct Plan {
		std::vector<Step> steps;
		size_t next; // the step whose answer is awaited
		int32 waiting; // its transaction id
	};

	Sender sender;
	// Held while a step is sent and its id noted, so the server's answer,
	// read on the receive thread, cannot be matched before.
	mutable std::mutex plansLock; // guards plans
	std::vector<Plan> plans;
};

#endif // CHIRPA_NOTIFICATION_GROUPCHANGES_H

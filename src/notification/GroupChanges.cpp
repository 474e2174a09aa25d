/*
 * Runs plans of group commands step by step, each plan moving on when the answer to its current
 * step arrives. Start sends the first step, Answered sends the next or removes a finished plan,
 * and Refused drops the plan. Several plans can wait at once, told apart by transaction id.
 */
#include "GroupChanges.h"


GroupChanges::GroupChanges(Sender sender)
    : sender(sender)
{
}


void
GroupChanges::Start(const std::vector<Step>& plan)
{
	if (plan.empty())
		return;
	std::lock_guard<std::mutex> hold(plansLock);
	Plan started { plan, 0, -1 };
	// The sender runs with plansLock held, so it must not call back into this object.
	started.waiting = sender(started.steps[0]);
	plans.push_back(started);
}


bool
GroupChanges::Answered(int32 trid, bool* finished)
{
	std::lock_guard<std::mutex> hold(plansLock);
	for (auto plan = plans.begin(); plan != plans.end(); ++plan) {
		if (plan->waiting != trid)
			continue;
		// With two steps, the first answer makes next 1 and sends steps[1]; the second makes it 2
		// and finishes the plan.
		plan->next++;
		*finished = plan->next >= plan->steps.size();
		if (*finished)
			plans.erase(plan);
		else
			plan->waiting = sender(plan->steps[plan->next]);
		return true;
	}
	// No plan waits for this id; *finished is left untouched.
	return false;
}


bool
GroupChanges::Refused(int32 trid)
{
	std::lock_guard<std::mutex> hold(plansLock);
	for (auto plan = plans.begin(); plan != plans.end(); ++plan) {
		if (plan->waiting == trid) {
			plans.erase(plan);
			return true;
		}
	}
	return false;
}


bool
GroupChanges::Pending() const
{
	std::lock_guard<std::mutex> hold(plansLock);
	return !plans.empty();
}


void
GroupChanges::Clear()
{
	std::lock_guard<std::mutex> hold(plansLock);
	plans.clear();
}


BString
GroupChanges::RefusalText(int32 code)
{
	switch (code) {
	case 224:
		return "There is no such group.";
	case 228:
		return "A group with that name exists already.";
	case 229:
		return "The group name is too long.";
	case 230:
		return "This group cannot be removed.";
	default:
		break;
	}
	BString text("The server refused the change (code ");
	text << code << ").";
	return text;
}

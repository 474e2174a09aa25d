/*
 * Keeps one contact's texts, its online flag and its record of the groups listing it in step.
 * Setters take the store's lock first and the short spin lock inside it, while getters of the
 * changing texts take only the spin lock. A status change between offline and online also moves
 * the groups' counts, and destruction takes the contact out of its groups.
 */
#include <algorithm>
#include <thread>

#include <Locker.h>

#include "Contact.h"
#include "Group.h"
#include "StoreLock.h"


// Held for a string copy at most, so a waiter looks again awake and only
// yields its time should the holder have been put to sleep meanwhile.
class Contact::FieldsLock {
public:
	explicit FieldsLock(const Contact* contact)
	    : busy(contact->fieldsBusy)
	{
		for (int spins = 0; busy.exchange(true, std::memory_order_acquire); spins++) {
			// Waits on a plain load and retries the exchange only once the flag reads false.
			while (busy.load(std::memory_order_relaxed)) {
				if (++spins % 64 == 0)
					std::this_thread::yield();
				BPrivate::CpuRelax();
			}
		}
	}
	~FieldsLock() { busy.store(false, std::memory_order_release); }

	FieldsLock(const FieldsLock&) = delete;
	FieldsLock& operator=(const FieldsLock&) = delete;

private:
	std::atomic<bool>& busy;
};


// online reads the member status, as stat is moved from by then; status must stay declared before
// online.
Contact::Contact(BString acc, BString nick, BString stat, BLocker* lock)
    : account(std::move(acc))
    , nickname(nick)
    , status(std::move(stat))
    , name(std::move(nick))
    , online(status != "FLN")
    , lock(lock)
{
}


Contact::~Contact()
{
	StoreLock hold(lock);
	if (groups.empty())
		return;
	std::vector<Group*> listing;
	listing.reserve(groups.size());
	for (const Membership& entry : groups)
		listing.push_back(entry.group);
	groups.clear();
	// Sorting brings equal groups together: entries A, B, A give Forget one call with count 2 and
	// one with 1.
	std::sort(listing.begin(), listing.end());
	for (size_t i = 0; i < listing.size();) {
		size_t next = i + 1;
		while (next < listing.size() && listing[next] == listing[i])
			next++;
		listing[i]->Forget(this, static_cast<int32>(next - i));
		i = next;
	}
}


BString
Contact::GetAccount() const
{
	return account;
}


BString
Contact::GetNickname() const
{
	FieldsLock hold(this);
	return nickname;
}


BString
Contact::GetStatus() const
{
	FieldsLock hold(this);
	return status;
}


BString
Contact::GetName() const
{
	FieldsLock hold(this);
	return name;
}


void
Contact::GetPresence(BString* nick, BString* stat) const
{
	FieldsLock hold(this);
	*nick = nickname;
	*stat = status;
}


void
Contact::SetStatus(BString stat)
{
	// The store's lock for the groups' counts; the contact's own for the text.
	StoreLock hold(lock);
	bool now = stat != "FLN";
	{
		FieldsLock fields(this);
		status = std::move(stat);
	}
	// Only a crossing moves the counts: "FLN" to "HDN" adds one per entry, a second online status
	// nothing.
	if (online.exchange(now) != now) {
		for (const Membership& entry : groups)
			entry.group->onlineEntries += now ? 1 : -1;
	}
}


void
Contact::SetNickname(BString nick)
{
	StoreLock hold(lock);
	FieldsLock fields(this);
	nickname = std::move(nick);
}


void
Contact::SetName(BString n)
{
	StoreLock hold(lock);
	FieldsLock fields(this);
	name = std::move(n);
}


bool
Contact::Online() const
{
	return online;
}

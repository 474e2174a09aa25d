#ifndef CHIRPA_CONVERSATION_CHATSESSIONOWNER_H
#define CHIRPA_CONVERSATION_CHATSESSIONOWNER_H

class MsnChatSession;
class MsnMainSessionData;

// What a chat session needs of the session that owns it: a switchboard when
// it has none, and the end of its ownership.
class ChatSessionOwner {
public:
	virtual ~ChatSessionOwner() { }

	// Queues session for a switchboard; the owner hands one over later.
	virtual void RequestChat(MsnChatSession* session) = 0;
	// Called by the MsnChatSession constructor: the owner deletes the session,
	// after stopping its receive thread, when it is destroyed itself.
	virtual void AdoptChatSession(MsnChatSession* session) = 0;
	// Called by MsnChatSession::Close: the session's place in the queue stays
	// (the server's reply for it still comes) but nobody gets that switchboard.
	virtual void WithdrawChatSession(MsnChatSession* session) = 0;
	// The user's own contact list and nickname.
	virtual MsnMainSessionData* GetSessionData() = 0;
};

#endif // CHIRPA_CONVERSATION_CHATSESSIONOWNER_H

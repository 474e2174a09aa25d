#include <gtest/gtest.h>

#include <OS.h>

#include "MsnSession.h"

namespace {

class StoppableSession : public MsnSession {
public:
	~StoppableSession() override { StopReceiveThread(); }
	using MsnSession::StartReceiveThread;
	using MsnSession::StopReceiveThread;
};

} // namespace


// A server hand-over starts the next receive thread from the handler; when
// the session is being destroyed meanwhile, that thread used to start anyway
// and outlive the session. Once stopped, a session starts no thread again.
TEST(FaultRegression, NoReceiveThreadStartsOnceStopped)
{
	StoppableSession session;
	thread_id first = session.StartReceiveThread();
	ASSERT_GE(first, 0);
	session.StopReceiveThread();
	EXPECT_EQ(session.StartReceiveThread(), B_NOT_ALLOWED);
}

/*
 * Shows alerts without a screen, first through the default presenter, which writes them to stderr
 * and answers with button 0, then through an AlertRecorder, which takes the presenter's place for
 * as long as it exists.
 */
#include <gtest/gtest.h>

#include <Alert.h>
#include <OS.h>

#include "AlertRecorder.h"

namespace {

// Thread entry: the button index from the synchronous Go becomes the thread's exit status, where
// wait_for_thread picks it up.
status_t
RaiseAlert(void* data)
{
	BAlert* alert = new BAlert(
	        "201", "Invalid parameter", "Ok", NULL, NULL, B_WIDTH_AS_USUAL, B_STOP_ALERT);
	return alert->Go();
}

} // namespace


TEST(BAlert, DefaultPresenterWritesTheAlertAndAnswersAtOnce)
{
	testing::internal::CaptureStderr();
	int32 result = (new BAlert("Info", "You are signed out", "Ok"))->Go();
	// Go with an argument is the asynchronous form: it returns a status, not a button.
	status_t status = (new BAlert("OTH", "Signed in elsewhere", "Ok"))->Go(NULL);
	std::string written = testing::internal::GetCapturedStderr();
	EXPECT_EQ(result, 0);
	EXPECT_EQ(status, B_OK);
	EXPECT_EQ(written, "alert Info: You are signed out\nalert OTH: Signed in elsewhere\n");
}


TEST(BAlert, RecorderSeesEveryAlertFromAnyThreadAndIsRemovedAfterwards)
{
	BAlertPresenter* before = BAlert::Presenter();
	{
		// The 2 is the answer given to synchronous alerts, checked below as the thread's exit
		// status.
		AlertRecorder recorder(2);
		EXPECT_EQ(BAlert::Presenter(), &recorder);
		thread_id thread = spawn_thread(RaiseAlert, "alerter", B_NORMAL_PRIORITY, nullptr);
		resume_thread(thread);
		(new BAlert("ok", "Contact added", "Ok", NULL, NULL, B_WIDTH_AS_USUAL, B_INFO_ALERT))
		        ->Go(NULL);
		ASSERT_TRUE(recorder.WaitFor(2));
		status_t answered = 0;
		ASSERT_EQ(wait_for_thread(thread, &answered), B_OK);
		EXPECT_EQ(answered, 2);

		std::vector<AlertRecorder::Alert> alerts = recorder.Alerts();
		ASSERT_EQ(alerts.size(), 2u);
		// The two threads may raise their alerts in either order, so the flag tells them apart,
		// not the position.
		const AlertRecorder::Alert& async = alerts[0].synchronous ? alerts[1] : alerts[0];
		const AlertRecorder::Alert& sync = alerts[0].synchronous ? alerts[0] : alerts[1];
		EXPECT_STREQ(sync.title.String(), "201");
		EXPECT_STREQ(sync.text.String(), "Invalid parameter");
		EXPECT_STREQ(sync.button.String(), "Ok");
		EXPECT_EQ(sync.buttonCount, 1);
		EXPECT_EQ(sync.type, B_STOP_ALERT);
		EXPECT_TRUE(sync.synchronous);
		EXPECT_STREQ(async.title.String(), "ok");
		EXPECT_EQ(async.type, B_INFO_ALERT);
		EXPECT_FALSE(async.synchronous);
	}
	EXPECT_EQ(BAlert::Presenter(), before);
}

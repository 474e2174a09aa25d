/*
 * Runs the application under GuiDriver and checks its first window, its signature and its answer
 * to about requests. The alerts are caught by a recorder made before the application and compared
 * after Run has returned.
 */
#include <gtest/gtest.h>

#include <AppDefs.h>
#include <Application.h>

#include "AlertRecorder.h"
#include "GuiDriver.h"
#include "MsnApplication.h"
#include "MsnPreferences.h"


TEST(MsnApplication, StartsWithTheLoginWindowAlone)
{
	MsnApplication app;
	GuiDriver::Run(app, [&] {
		int32 login = GuiDriver::WaitForWindow("Login");
		ASSERT_NE(login, -1);
		EXPECT_EQ(app.CountWindows(), 1);
		EXPECT_STREQ(app.Signature(), "application/x-vnd.Chirpa");
	});
}


TEST(MsnApplication, EachAboutRequestShowsItsOwnAlertWithoutWaiting)
{
	AlertRecorder alerts;
	MsnApplication app;
	GuiDriver::Run(app, [&] {
		// Nothing is done about the first alert before the second is expected, so two recorded
		// alerts show that neither holds up the other.
		be_app->PostMessage(B_ABOUT_REQUESTED);
		be_app->PostMessage(B_ABOUT_REQUESTED);
		ASSERT_TRUE(alerts.WaitFor(2));
	});
	std::vector<AlertRecorder::Alert> shown = alerts.Alerts();
	ASSERT_EQ(shown.size(), 2u);
	for (const AlertRecorder::Alert& alert : shown) {
		EXPECT_EQ(alert.title, "Info");
		EXPECT_EQ(alert.button, "OK");
		EXPECT_EQ(alert.buttonCount, 1);
		EXPECT_EQ(alert.width, B_WIDTH_AS_USUAL);
		EXPECT_EQ(alert.type, B_INFO_ALERT);
		EXPECT_FALSE(alert.synchronous);
		EXPECT_EQ(alert.text, MsnApplication::AboutText());
	}
	BString text = MsnApplication::AboutText();
	// FindFirst gives an offset, so 0 means that the text begins this way.
	EXPECT_EQ(text.FindFirst("Chirpa\nVersion: 0.1\n\n"), 0);
	// The notice names the TLS library the program really uses and where to
	// read about it.
	EXPECT_NE(text.FindFirst("OpenSSL"), B_ERROR);
	EXPECT_NE(text.FindFirst("https://www.openssl.org"), B_ERROR);
}

#include <gtest/gtest.h>

#include <SecretText.h>
#include <String.h>


// What is kept comes back whole, copies stand on their own, and a cleared
// or replaced secret reveals nothing of the old one.
TEST(SecretText, RevealsWhatWasKeptAndNothingOnceCleared)
{
	SecretText secret;
	BString clear = "stale";
	secret.Reveal(&clear);
	EXPECT_STREQ(clear.String(), "");
	EXPECT_TRUE(secret.IsEmpty());

	secret.SetTo("Wq7Zp3LkT9vRx2Nm4Hs8 and a long tail");
	SecretText copy(secret);
	SecretText assigned;
	assigned = secret;
	secret.SetTo("other");
	for (const SecretText* kept : { &copy, &assigned }) {
		kept->Reveal(&clear);
		EXPECT_STREQ(clear.String(), "Wq7Zp3LkT9vRx2Nm4Hs8 and a long tail");
	}
	secret.Reveal(&clear);
	EXPECT_STREQ(clear.String(), "other");
	EXPECT_EQ(secret.Length(), 5);

	secret.Clear();
	secret.Reveal(&clear);
	EXPECT_STREQ(clear.String(), "");
	secret.SetTo(NULL);
	EXPECT_TRUE(secret.IsEmpty());
	clear.Wipe();
}

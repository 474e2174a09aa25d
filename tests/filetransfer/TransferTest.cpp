/*
 * Runs two transfer managers, Alice's and Bob's, against each other in one process, or one of them
 * against a peer the test plays by hand. Invitations travel through a relay looper that keeps
 * every body and hands it to the manager attached at the other end, while the file bytes go over
 * loopback TCP. Each manager reports to its own event recorder, and the tests wait for those
 * events before they look at files, reasons or bodies, because the work happens on other threads.
 * Detaching a manager from the relay is how a test takes over that side.
 */
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <Looper.h>
#include <Message.h>
#include <Messenger.h>
#include <NetEndpoint.h>

#include "EventRecorder.h"
#include "FileTransfer.h"
#include "Invitation.h"
#include "ScriptedPeer.h"
#include "TransferCodes.h"
#include "TransferManager.h"
#include "TransferProgress.h"
#include "TransferTestSupport.h"

namespace {

const uint32 kCarry = 'tCRY';


// A field that is not there reads as an empty string, so callers need not deal with NULL.
BString
Text(const BMessage& message, const char* name)
{
	const char* text = message.FindString(name);
	return text != NULL ? text : "";
}


int64
Int64(const BMessage& message, const char* name)
{
	int64 value = -1;
	message.FindInt64(name, &value);
	return value;
}


bool
Flag(const BMessage& message, const char* name)
{
	bool value = false;
	message.FindBool(name, &value);
	return value;
}


std::string
Sha256OfFile(const std::string& path)
{
	FILE* file = fopen(path.c_str(), "rb");
	// Not a hex digest, so a file that never arrived cannot match the digest of one that exists.
	if (file == NULL)
		return "missing";
	EVP_MD_CTX* context = EVP_MD_CTX_new();
	EVP_DigestInit_ex(context, EVP_sha256(), NULL);
	// Read in pieces of 65536 bytes, so that the 50 MB file is never in memory whole.
	std::vector<char> chunk(1 << 16);
	size_t got;
	while ((got = fread(chunk.data(), 1, chunk.size(), file)) > 0)
		EVP_DigestUpdate(context, chunk.data(), got);
	fclose(file);
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int length = 0;
	EVP_DigestFinal_ex(context, digest, &length);
	EVP_MD_CTX_free(context);
	std::string hex;
	char pair[3];
	for (unsigned int i = 0; i < length; i++) {
		snprintf(pair, sizeof(pair), "%02x", digest[i]);
		hex += pair;
	}
	return hex;
}


// Bytes that differ from one block to the next, so a lost or repeated block
// changes the digest.
void
WritePattern(const std::string& path, int64 size)
{
	FILE* file = fopen(path.c_str(), "wb");
	// The seed must not be zero, or the shifts and xors below would yield zeros for ever. It is
	// the same on each call, so equal sizes give equal files.
	uint32 state = 2463534242u;
	std::vector<char> chunk(1 << 16);
	for (int64 written = 0; written < size;) {
		for (char& byte : chunk) {
			state ^= state << 13;
			state ^= state >> 17;
			state ^= state << 5;
			byte = static_cast<char>(state);
		}
		// The last chunk is cut to what is left: 2 MB and 7 bytes make 32 full chunks and then 7
		// bytes. A size of 0 skips the loop and leaves an empty file.
		size_t take = static_cast<size_t>(std::min<int64>(size - written, chunk.size()));
		fwrite(chunk.data(), 1, take, file);
		written += take;
	}
	fclose(file);
}


// The switchboard between two conversations: what one manager sends, the
// other receives as an invitation message from the sender's account, on this
// looper's thread, in order. Every body is kept for the test to look at.
class Relay : public BLooper {
public:
	Relay()
	    : BLooper("relay")
	{
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what != kCarry) {
			BLooper::MessageReceived(message);
			return;
		}
		int32 to = message->GetInt32("to", 0);
		BString body = Text(*message, "body");
		// Held through the call, so a manager detached is never called after.
		std::lock_guard<std::mutex> handing(delivering);
		TransferManager* manager;
		{
			// Held only to note the body and look up the manager, not during the call below, so a
			// test can read the bodies while an invitation is being handled. A body is noted even
			// when nobody is attached, and before it is handed over: seeing it in the list does
			// not mean the manager is done with it.
			std::lock_guard<std::mutex> guard(lock);
			bodies.push_back(std::string(to == 0 ? "alice<" : "bob<") + body.String());
			manager = managers[to];
		}
		if (manager != NULL)
			manager->HandleInvitation(to == 0 ? "bob@example.com" : "alice@example.com", body);
	}

	// The function returned only posts a message to this looper. A manager may therefore call it
	// from inside HandleInvitation, when the relay holds delivering, without waiting for itself.
	// The looper's queue keeps the bodies in the order they were posted.
	TransferManager::SendFunction SendTo(int32 to)
	{
		BMessenger target(this, this);
		return [target, to](const BString& body) {
			BMessage carry(kCarry);
			carry.AddInt32("to", to);
			carry.AddString("body", body);
			target.SendMessage(&carry);
		};
	}

	// Returns once no invitation is being handed to the manager it replaces.
	void Attach(int32 index, TransferManager* manager)
	{
		// Taken in the same order as in MessageReceived, delivering before lock; the other way
		// round the two threads could block each other. For the same reason a manager must not
		// call this from inside HandleInvitation.
		std::lock_guard<std::mutex> handing(delivering);
		std::lock_guard<std::mutex> guard(lock);
		managers[index] = manager;
	}

	std::vector<std::string> Bodies()
	{
		std::lock_guard<std::mutex> guard(lock);
		return bodies;
	}

	// Looks for a body addressed to the given side. The code is matched together with the carriage
	// return that ends its line, so "REJECT" does not match "REJECT_NOT_INSTALLED".
	bool Sent(const std::string& to, const std::string& command, const std::string& code = "")
	{
		for (const std::string& body : Bodies()) {
			if (body.rfind(to + "<", 0) == 0
			        && body.find("Invitation-Command: " + command) != std::string::npos
			        && (code.empty()
			                || body.find("Cancel-Code: " + code + "\r") != std::string::npos))
				return true;
		}
		return false;
	}

	// Sent, waiting up to ten seconds for it (a bound, not a measure).
	bool WaitSent(const std::string& to, const std::string& command, const std::string& code = "")
	{
		for (int i = 0; i < 1000; i++) {
			if (Sent(to, command, code))
				return true;
			snooze(10000);
		}
		return false;
	}

private:
	// Held while a manager handles an invitation; Attach waits on it.
	std::mutex delivering;
	// Guards managers and bodies.
	std::mutex lock;
	TransferManager* managers[2] = { NULL, NULL };
	// Each body starts with its receiver, "alice<" or "bob<", so tests cut 6 or 4 characters to
	// get the plain body. Nothing is removed, and the last entry is the latest one sent.
	std::vector<std::string> bodies;
};


// Both managers get this as their source for the local address, which is why the sender's answer
// names 127.0.0.1.
BString
LocalLoopback()
{
	return "127.0.0.1";
}


// Alice (index 0) and Bob (index 1) in one conversation, each with a
// manager, an event recorder and a download folder.
class TransferPair : public ::testing::Test {
protected:
	// The relay and the recorders come first because the managers are built with messengers to
	// them. Attaching comes last, so no invitation reaches a manager before it has its folder.
	void SetUp() override
	{
		relay = new Relay();
		relay->Run();
		aliceEvents = EventRecorder::Create("alice events");
		bobEvents = EventRecorder::Create("bob events");
		alice = new TransferManager("alice@example.com", relay->SendTo(1), LocalLoopback,
		        BMessenger(aliceEvents.get(), aliceEvents.get()));
		bob = new TransferManager("bob@example.com", relay->SendTo(0), LocalLoopback,
		        BMessenger(bobEvents.get(), bobEvents.get()));
		alice->SetFolder(aliceFolder.Path().c_str());
		bob->SetFolder(bobFolder.Path().c_str());
		relay->Attach(0, alice);
		relay->Attach(1, bob);
	}

	// Detaching waits for a call in progress, so the relay cannot call a manager that is being
	// deleted. The relay goes last, as the managers send through it; Quit needs the looper locked
	// and deletes it.
	void TearDown() override
	{
		relay->Attach(0, NULL);
		relay->Attach(1, NULL);
		delete alice;
		delete bob;
		if (relay->Lock())
			relay->Quit();
	}

	// Alice offers path; Bob accepts the offer when it arrives.
	uint32 OfferAndAccept(const std::string& path)
	{
		BString error;
		// Counted before offering, so a second call in the same test waits for the new offer and
		// is not satisfied by an older one.
		int32 offers = bobEvents->Count(kTransferOffered);
		uint32 cookie = alice->Offer(path.c_str(), "bob@example.com", &error);
		EXPECT_NE(cookie, 0u) << error.String();
		EXPECT_TRUE(bobEvents->WaitFor(kTransferOffered, offers + 1));
		bob->Accept(cookie);
		return cookie;
	}

	// Alice offers a file of size to a Bob the test plays: he accepts, and
	// the port and auth cookie of her answer are returned (port 0 when
	// there was no usable answer).
	uint32 OfferToScriptedBob(const std::string& name, int64 size, uint16* port, uint32* authCookie)
	{
		*port = 0;
		WritePattern(source.File(name), size);
		// Bob's real manager must be off the relay before the offer goes out, or it would see the
		// offer as well. His accept is then written by hand and sent to index 0, where it arrives
		// as coming from his account.
		relay->Attach(1, NULL);
		BString error;
		uint32 cookie = alice->Offer(source.File(name).c_str(), "bob@example.com", &error);
		Invitation accept;
		accept.Set("Invitation-Command", "ACCEPT");
		accept.Set("Invitation-Cookie", static_cast<int64>(cookie));
		accept.Set("Launch-Application", "FALSE");
		accept.Set("Request-Data", "IP-Address:");
		relay->SendTo(0)(accept.Flatten());
		EXPECT_TRUE(aliceEvents->WaitFor(kTransferAccepted));
		// Her answer with the address may reach the relay after the event.
		EXPECT_TRUE(relay->WaitSent("bob", "ACCEPT"));
		Invitation answer;
		// The last answer with an AuthCookie wins, should there be several; substr(4) cuts "bob<".
		for (const std::string& body : relay->Bodies()) {
			if (body.rfind("bob<", 0) == 0 && body.find("AuthCookie") != std::string::npos)
				answer.Parse(body.substr(4).c_str());
		}
		// A missing cookie also resets the port, so callers only need to check that the port is
		// not 0.
		if (!answer.AuthCookie(authCookie) || !answer.Port(port))
			*port = 0;
		return cookie;
	}

	// The first failure only. The placeholder keeps a failed wait readable when there was no
	// failure event to quote.
	static BString Reason(const EventRecorder::Holder& events)
	{
		std::vector<BMessage> failed = events->Events(kTransferFailed);
		return failed.empty() ? BString("(none)") : BString(Text(failed[0], "reason"));
	}

	TempFolder source;
	TempFolder aliceFolder;
	TempFolder bobFolder;
	Relay* relay = NULL; // quits itself
	EventRecorder::Holder aliceEvents;
	EventRecorder::Holder bobEvents;
	TransferManager* alice = NULL;
	TransferManager* bob = NULL;
};


TEST_F(TransferPair, FilesArriveIdentical)
{
	// The empty file must complete like the others. 2045 is the block length the scripted tests
	// below send, and 2046 is one byte more.
	const int64 sizes[] = { 0, 1, 2045, 2046, 50 * 1024 * 1024 };
	int count = 0;
	for (int64 size : sizes) {
		SCOPED_TRACE(size);
		std::string name = "file-" + std::to_string(size) + ".bin";
		WritePattern(source.File(name), size);
		uint32 cookie = OfferAndAccept(source.File(name));
		count++;
		// The recorders keep the events of earlier rounds, so each round waits for a total one
		// higher than the last.
		ASSERT_TRUE(bobEvents->WaitFor(kTransferCompleted, count, std::chrono::seconds(120)))
		        << Reason(bobEvents).String();
		ASSERT_TRUE(aliceEvents->WaitFor(kTransferCompleted, count, std::chrono::seconds(120)))
		        << Reason(aliceEvents).String();
		BMessage done = bobEvents->Events(kTransferCompleted).back();
		EXPECT_EQ(static_cast<uint32>(done.GetInt32("cookie", 0)), cookie);
		EXPECT_EQ(BString(Text(done, "name")), name.c_str());
		EXPECT_EQ(Int64(done, "size"), size);
		EXPECT_EQ(Sha256OfFile(bobFolder.File(name)), Sha256OfFile(source.File(name)));
		EXPECT_FALSE(std::filesystem::exists(bobFolder.File(name + ".part")));
		// The last progress report shows every byte.
		BMessage last = bobEvents->Events(kTransferProgress).back();
		EXPECT_EQ(Int64(last, "bytes"), size);
		EXPECT_EQ(Int64(last, "remaining"), 0);
	}
	EXPECT_EQ(bobEvents->Count(kTransferFailed), 0);
	// The sender's answer carried the address the conversation uses.
	EXPECT_TRUE(relay->Sent("bob", "ACCEPT"));
	bool addressed = false;
	for (const std::string& body : relay->Bodies())
		addressed |= body.find("IP-Address: 127.0.0.1\r\n") != std::string::npos;
	EXPECT_TRUE(addressed);
}


TEST_F(TransferPair, SeveralFilesAtOnceInBothDirections)
{
	WritePattern(source.File("one.bin"), 3 * 1024 * 1024);
	WritePattern(source.File("two.bin"), 2 * 1024 * 1024 + 7);
	BString error;
	uint32 first = alice->Offer(source.File("one.bin").c_str(), "bob@example.com", &error);
	uint32 second = bob->Offer(source.File("two.bin").c_str(), "alice@example.com", &error);
	// Both offers are on the table before either is accepted, so the transfers overlap in the
	// conversation.
	ASSERT_TRUE(bobEvents->WaitFor(kTransferOffered, 2));
	ASSERT_TRUE(aliceEvents->WaitFor(kTransferOffered, 2));
	bob->Accept(first);
	alice->Accept(second);
	// Two on each side: the file it sent and the file it received.
	ASSERT_TRUE(bobEvents->WaitFor(kTransferCompleted, 2, std::chrono::seconds(120)));
	ASSERT_TRUE(aliceEvents->WaitFor(kTransferCompleted, 2, std::chrono::seconds(120)));
	EXPECT_EQ(Sha256OfFile(bobFolder.File("one.bin")), Sha256OfFile(source.File("one.bin")));
	EXPECT_EQ(Sha256OfFile(aliceFolder.File("two.bin")), Sha256OfFile(source.File("two.bin")));
	EXPECT_EQ(alice->CountActive(), 0);
}


TEST_F(TransferPair, HostileNamesLandSafelyInsideTheFolder)
{
	// The offer names what the sender likes; the sender's own file is safe.
	struct Case {
		const char* offered;
		const char* saved;
	};
	const Case cases[] = {
		{ "../../x", "x" },
		{ ".bashrc", "bashrc" },
		{ "evil\nname.txt", "evilname.txt" },
	};
	WritePattern(source.File("payload"), 100);
	int count = 0;
	for (const Case& test : cases) {
		SCOPED_TRACE(test.offered);
		// Bob sends Alice an offer under a hostile name by hand.
		Invitation offer;
		// A cookie of its own for each round: 1000, 1001 and 1002.
		uint32 cookie = 1000 + count;
		offer.Set("Application-Name", "File Transfer");
		offer.Set("Application-GUID", Invitation::kFileTransferGUID);
		offer.Set("Invitation-Command", "INVITE");
		offer.Set("Invitation-Cookie", static_cast<int64>(cookie));
		BString body = offer.Flatten();
		// Takes away the blank line that ends the body so that two more lines can follow. They are
		// appended as raw text, so the name reaches Alice exactly as listed, line feed included;
		// the blank line is then put back.
		body.ReplaceFirst("\r\n\r\n", "\r\n");
		body << "Application-File: " << test.offered << "\r\nApplication-FileSize: 100\r\n\r\n";
		relay->SendTo(0)(body);
		count++;
		ASSERT_TRUE(aliceEvents->WaitFor(kTransferOffered, count));
		// A new peer for each round. It has to exist before the second invitation, which tells
		// Alice its port.
		ScriptedPeer sender;
		alice->Accept(cookie);
		Invitation accept;
		accept.Set("Invitation-Command", "ACCEPT");
		accept.Set("Invitation-Cookie", static_cast<int64>(cookie));
		accept.Set("IP-Address", "127.0.0.1");
		accept.Set("Port", static_cast<int64>(sender.Port()));
		accept.Set("AuthCookie", static_cast<int64>(77));
		relay->SendTo(0)(accept.Flatten());
		ASSERT_TRUE(sender.Accept());
		EXPECT_EQ(sender.ReadLine(), "VER MSNFTP\r\n");
		sender.Send("VER MSNFTP\r\n");
		// The receiver proves itself with its account and the AuthCookie from the sender's
		// invitation.
		EXPECT_EQ(sender.ReadLine(), "USR alice@example.com 77\r\n");
		sender.Send("FIL 100\r\n");
		EXPECT_EQ(sender.ReadLine(), "TFR\r\n");
		// One block: a zero byte, then the length with its low byte first, 0x64 and 0, which is
		// 100, then the 100 bytes.
		sender.Send(std::string("\0\x64\0", 3) + std::string(100, 'z'));
		EXPECT_EQ(sender.ReadLine(), "BYE 16777989\r\n");
		ASSERT_TRUE(aliceEvents->WaitFor(kTransferCompleted, count))
		        << Reason(aliceEvents).String();
		EXPECT_EQ(aliceFolder.Read(test.saved), std::string(100, 'z'));
	}
	// One file for each name, and no ".part" file left over.
	EXPECT_EQ(aliceFolder.Count(), 3);
	EXPECT_EQ(std::filesystem::exists(aliceFolder.Path() + "/../x"), false);
}


TEST_F(TransferPair, DecliningTellsTheSender)
{
	WritePattern(source.File("no.bin"), 10);
	BString error;
	// The cookie Alice gets here names the same offer on Bob's side, so he can decline with it.
	uint32 cookie = alice->Offer(source.File("no.bin").c_str(), "bob@example.com", &error);
	ASSERT_TRUE(bobEvents->WaitFor(kTransferOffered));
	bob->Decline(cookie);
	ASSERT_TRUE(aliceEvents->WaitFor(kTransferFailed));
	EXPECT_TRUE(relay->WaitSent("alice", "CANCEL", "REJECT"));
	BMessage failed = aliceEvents->Events(kTransferFailed)[0];
	// The flag sets a refusal apart from other failures, which arrive as the same event.
	EXPECT_TRUE(Flag(failed, "declined"));
	EXPECT_EQ(BString(Text(failed, "reason")), "bob@example.com declined the file.");
	EXPECT_EQ(bobFolder.Count(), 0);
}


TEST_F(TransferPair, AnUnknownApplicationIsRefused)
{
	Invitation offer;
	offer.Set("Application-Name", "Whiteboard");
	// The GUID, unlike the one for file transfers, is what Alice has no use for; she answers by
	// herself, without an offer event.
	offer.Set("Application-GUID", "{1DF57D09-637A-4ca5-91B9-2C3EDAAF62FE}");
	offer.Set("Invitation-Command", "INVITE");
	offer.Set("Invitation-Cookie", static_cast<int64>(55));
	relay->SendTo(0)(offer.Flatten());
	EXPECT_TRUE(relay->WaitSent("bob", "CANCEL", "REJECT_NOT_INSTALLED"));
	ASSERT_TRUE(aliceEvents->Sync());
	EXPECT_EQ(aliceEvents->Count(kTransferOffered), 0);
}


// Bob's side of an offer from a scripted sender: the offer, Bob's accept,
// then the sender's address.
class ScriptedSender : public TransferPair {
protected:
	// Brings Bob to the point where he has signed in on the connection and waits for the FIL line;
	// each test goes on from there with its own lines and blocks. The size is what the later FIL
	// line is measured against.
	void Offer(int64 size)
	{
		Invitation offer;
		offer.Set("Application-Name", "File Transfer");
		offer.Set("Application-GUID", Invitation::kFileTransferGUID);
		offer.Set("Invitation-Command", "INVITE");
		offer.Set("Invitation-Cookie", static_cast<int64>(4242));
		offer.Set("Application-File", "data.bin");
		offer.Set("Application-FileSize", size);
		relay->Attach(0, NULL); // Alice is played by the test
		relay->SendTo(1)(offer.Flatten());
		ASSERT_TRUE(bobEvents->WaitFor(kTransferOffered));
		bob->Accept(4242);
		Invitation accept;
		accept.Set("Invitation-Command", "ACCEPT");
		accept.Set("Invitation-Cookie", static_cast<int64>(4242));
		accept.Set("IP-Address", "127.0.0.1");
		accept.Set("Port", static_cast<int64>(sender.Port()));
		// Bob must repeat this number in his USR line below.
		accept.Set("AuthCookie", static_cast<int64>(99));
		relay->SendTo(1)(accept.Flatten());
		ASSERT_TRUE(sender.Accept());
		EXPECT_EQ(sender.ReadLine(), "VER MSNFTP\r\n");
		sender.Send("VER MSNFTP\r\n");
		EXPECT_EQ(sender.ReadLine(), "USR bob@example.com 99\r\n");
	}

	// A data block as the sender writes it: a zero byte, the length in two bytes with the low one
	// first, then the fill. For 2045, which is 0x07fd, the header is 00 fd 07. The length has to
	// fit in 16 bits.
	static std::string Block(size_t length, char fill)
	{
		std::string block(1, '\0');
		block += static_cast<char>(length & 0xff);
		block += static_cast<char>(length >> 8);
		return block + std::string(length, fill);
	}

	ScriptedPeer sender;
};


TEST_F(ScriptedSender, ASenderThatVanishesMidFileLeavesNoPartialFile)
{
	Offer(10000);
	sender.Send("FIL 10000\r\n");
	EXPECT_EQ(sender.ReadLine(), "TFR\r\n");
	// Progress is reported at most every 100 ms: the second block comes later.
	sender.Send(Block(2045, 'a'));
	snooze(2 * TransferProgress::kInterval);
	sender.Send(Block(2045, 'b'));
	ASSERT_TRUE(bobEvents->WaitFor(kTransferProgress, 2));
	// Two blocks of 2045 bytes, well short of the 10000 announced, so closing now breaks off
	// mid-file.
	EXPECT_EQ(Int64(bobEvents->Events(kTransferProgress).back(), "bytes"), 4090);
	EXPECT_TRUE(std::filesystem::exists(bobFolder.File("data.bin.part")));
	sender.Close();
	ASSERT_TRUE(bobEvents->WaitFor(kTransferFailed));
	EXPECT_EQ(Reason(bobEvents), "The connection broke off before the whole file had arrived.");
	EXPECT_EQ(bobFolder.Count(), 0);
}


TEST_F(ScriptedSender, TheReceiverCancelsMidFile)
{
	Offer(10000);
	sender.Send("FIL 10000\r\n");
	EXPECT_EQ(sender.ReadLine(), "TFR\r\n");
	sender.Send(Block(2045, 'a'));
	ASSERT_TRUE(bobEvents->WaitFor(kTransferProgress));
	bob->Cancel(4242);
	// The cancel goes out twice: as CCL to the sender on the connection, and further down as a
	// CANCEL invitation through the conversation.
	EXPECT_EQ(sender.ReadLine(), "CCL\r\n");
	ASSERT_TRUE(bobEvents->WaitFor(kTransferFailed));
	EXPECT_EQ(Reason(bobEvents), "Cancelled.");
	EXPECT_TRUE(relay->WaitSent("alice", "CANCEL", "OUTBANDCANCEL"));
	ASSERT_TRUE(bobEvents->Sync());
	EXPECT_EQ(bobFolder.Count(), 0);
}


TEST_F(ScriptedSender, AnnouncedSizeMustMatchTheOffer)
{
	Offer(10000);
	sender.Send("FIL 20000\r\n");
	// The refusal comes where TFR would have been, so no data is asked for.
	EXPECT_EQ(sender.ReadLine(), "CCL\r\n");
	ASSERT_TRUE(bobEvents->WaitFor(kTransferFailed));
	EXPECT_EQ(Reason(bobEvents), "The sender announced 20000 bytes instead of the 10000 offered.");
	EXPECT_TRUE(relay->WaitSent("alice", "CANCEL", "FAIL"));
	EXPECT_EQ(bobFolder.Count(), 0);
}


TEST_F(ScriptedSender, MoreBytesThanAnnouncedEndTheTransfer)
{
	Offer(3000);
	sender.Send("FIL 3000\r\n");
	EXPECT_EQ(sender.ReadLine(), "TFR\r\n");
	// The first block fits into the 3000 bytes; the second would bring the total to 4090.
	sender.Send(Block(2045, 'a') + Block(2045, 'b'));
	EXPECT_EQ(sender.ReadLine(), "CCL\r\n");
	ASSERT_TRUE(bobEvents->WaitFor(kTransferFailed));
	EXPECT_EQ(Reason(bobEvents), "The sender sent more bytes than it announced.");
	EXPECT_EQ(bobFolder.Count(), 0);
}


TEST_F(ScriptedSender, OversizedBlocksAndTheSendersCancelAreHandled)
{
	Offer(5000);
	sender.Send("FIL 5000\r\n");
	EXPECT_EQ(sender.ReadLine(), "TFR\r\n");
	// After 1000 of the 5000 bytes comes a header whose first byte is 1 instead of 0, with length
	// zero: the sender's cancel.
	sender.Send(Block(1000, 'a') + std::string("\x01\x00\x00", 3));
	ASSERT_TRUE(bobEvents->WaitFor(kTransferFailed));
	EXPECT_EQ(Reason(bobEvents), "The sender cancelled the transfer.");
	EXPECT_EQ(bobFolder.Count(), 0);
}


TEST_F(TransferPair, AWrongCookieIsRefused)
{
	uint16 port = 0;
	uint32 authCookie = 0;
	OfferToScriptedBob("secret.bin", 5000, &port, &authCookie);
	ASSERT_NE(port, 0);
	BNetEndpoint intruder;
	// Ten seconds, in microseconds, so a silent sender cannot hang the test.
	intruder.SetTimeout(10000000);
	ASSERT_EQ(intruder.Connect("127.0.0.1", port), B_OK);
	// The listening socket is on the conversation's address only.
	EXPECT_EQ(BString(intruder.RemoteAddr().Host()), "127.0.0.1");
	intruder.Send("VER MSNFTP\r\n", 12);
	char reply[64];
	int32 got = intruder.Receive(reply, sizeof(reply));
	ASSERT_GT(got, 0);
	EXPECT_EQ(std::string(reply, got), "VER MSNFTP\r\n");
	BString usr("USR bob@example.com ");
	// One off from the real cookie; the account is the right one, so only the number can be the
	// cause of the refusal.
	usr << static_cast<unsigned long>(authCookie + 1) << "\r\n";
	intruder.Send(usr.String(), usr.Length());
	got = intruder.Receive(reply, sizeof(reply));
	// Nothing may come back, above all no FIL line, which would mean the cookie had been taken.
	EXPECT_LE(got, 0) << "the sender answered " << std::string(reply, std::max<int32>(got, 0));
	ASSERT_TRUE(aliceEvents->WaitFor(kTransferFailed));
	EXPECT_EQ(aliceEvents->Count(kTransferCompleted), 0);
	EXPECT_TRUE(relay->WaitSent("bob", "CANCEL", "FAIL"));
	// One connection only: the port no longer listens.
	BNetEndpoint second;
	EXPECT_NE(second.Connect("127.0.0.1", port), B_OK);
}


TEST_F(TransferPair, TheSenderCancelsMidFileEvenWhenTheReceiverStopsReading)
{
	// Bob reads nothing after the first blocks.
	uint16 port = 0;
	uint32 authCookie = 0;
	// Far more than the socket buffers hold, so Alice is still writing when she is told to cancel.
	uint32 cookie = OfferToScriptedBob("big.bin", 50 * 1024 * 1024, &port, &authCookie);
	ASSERT_NE(port, 0);
	BNetEndpoint receiver;
	receiver.SetTimeout(10000000);
	ASSERT_EQ(receiver.Connect("127.0.0.1", port), B_OK);
	BString hello("VER MSNFTP\r\nUSR bob@example.com ");
	// Bob's three lines go out in one piece without waiting for her replies, since he will not
	// read them yet.
	hello << static_cast<unsigned long>(authCookie) << "\r\nTFR\r\n";
	receiver.Send(hello.String(), hello.Length());
	// Progress proves that data is flowing, so the cancel below falls in the middle of the file.
	ASSERT_TRUE(aliceEvents->WaitFor(kTransferProgress));
	// The socket buffers fill; Alice's next write would wait for ever.
	alice->Cancel(cookie);
	ASSERT_TRUE(aliceEvents->WaitFor(kTransferFailed));
	EXPECT_EQ(Reason(aliceEvents), "Cancelled.");
	EXPECT_TRUE(relay->WaitSent("bob", "CANCEL", "OUTBANDCANCEL"));
	// What the receiver reads ends: a cancel block or the closed connection.
	char bytes[65536];
	// Ends when the connection is closed or the receive times out; the blocks already in the
	// buffers are read and dropped first.
	while (receiver.Receive(bytes, sizeof(bytes)) > 0) { }
}


// What could not be sent into the conversation ends the offer it belongs to.
TEST_F(TransferPair, AnUndeliverableOfferOrAnswerFailsItsTransfer)
{
	WritePattern(source.File("lost.bin"), 10);
	relay->Attach(1, NULL); // the offer never arrives
	BString error;
	uint32 cookie = alice->Offer(source.File("lost.bin").c_str(), "bob@example.com", &error);
	ASSERT_TRUE(relay->WaitSent("bob", "INVITE"));
	// With Bob detached the offer is the only body so far, and so also the last; substr(4) cuts
	// "bob<".
	std::string offer = relay->Bodies().back().substr(4);
	EXPECT_TRUE(alice->HandleUndeliverable(offer.c_str()));
	ASSERT_TRUE(aliceEvents->WaitFor(kTransferFailed));
	EXPECT_EQ(Reason(aliceEvents), "The offer could not be delivered.");
	EXPECT_EQ(alice->CountActive(), 0);
	// Once over, the same body ends nothing more; nor does a cancel.
	EXPECT_FALSE(alice->HandleUndeliverable(offer.c_str()));
	Invitation cancel;
	cancel.Set("Invitation-Command", "CANCEL");
	cancel.Set("Invitation-Cookie", static_cast<int64>(cookie));
	// The cookie is that of the finished offer, but a cancel that gets lost has no transfer to
	// end.
	EXPECT_FALSE(alice->HandleUndeliverable(cancel.Flatten()));
	EXPECT_EQ(relay->Bodies().size(), 1u) << "nothing is said about an offer nobody saw";

	// Bob's acceptance is lost: his transfer, waiting for an address, ends.
	relay->Attach(1, bob);
	// Detaching Alice only stops what comes in to her; her offer below still goes out. She never
	// sees Bob's acceptance, so she sends no address and his transfer stays in its waiting state.
	relay->Attach(0, NULL);
	cookie = alice->Offer(source.File("lost.bin").c_str(), "bob@example.com", &error);
	ASSERT_TRUE(bobEvents->WaitFor(kTransferOffered));
	bob->Accept(cookie);
	ASSERT_TRUE(relay->WaitSent("alice", "ACCEPT"));
	std::string accept = relay->Bodies().back().substr(6);
	EXPECT_TRUE(bob->HandleUndeliverable(accept.c_str()));
	ASSERT_TRUE(bobEvents->WaitFor(kTransferFailed));
	EXPECT_EQ(Reason(bobEvents), "The answer to the offer could not be delivered.");
	EXPECT_EQ(bobFolder.Count(), 0);
	// The record goes once the transfer's thread has ended.
	for (int i = 0; i < 1000 && bob->CountActive() > 0; i++)
		snooze(10000);
	EXPECT_EQ(bob->CountActive(), 0);
}


TEST_F(TransferPair, WaitsAreBounded)
{
	// 0.3 seconds on each side, in microseconds, so both waits below run out quickly.
	alice->SetTimeout(300000);
	bob->SetTimeout(300000);
	WritePattern(source.File("late.bin"), 10);
	// Bob accepts, but no address ever comes from the sender.
	relay->Attach(0, NULL);
	BString error;
	uint32 cookie = alice->Offer(source.File("late.bin").c_str(), "bob@example.com", &error);
	ASSERT_TRUE(bobEvents->WaitFor(kTransferOffered));
	bob->Accept(cookie);
	ASSERT_TRUE(bobEvents->WaitFor(kTransferFailed));
	EXPECT_EQ(Reason(bobEvents), "The sender did not say where to connect in time.");
	EXPECT_TRUE(relay->WaitSent("alice", "CANCEL", "FTTIMEOUT"));

	// Alice's listening socket gives up when nobody connects.
	relay->Attach(0, alice);
	relay->Attach(1, NULL);
	cookie = alice->Offer(source.File("late.bin").c_str(), "bob@example.com", &error);
	Invitation accept;
	accept.Set("Invitation-Command", "ACCEPT");
	accept.Set("Invitation-Cookie", static_cast<int64>(cookie));
	// The accept makes Alice open her port and wait; the test never connects to it.
	relay->SendTo(0)(accept.Flatten());
	ASSERT_TRUE(aliceEvents->WaitFor(kTransferFailed));
	EXPECT_EQ(Reason(aliceEvents), "bob@example.com did not connect in time.");
}

} // namespace

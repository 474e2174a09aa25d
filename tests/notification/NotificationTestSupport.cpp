/*
 * Shared helpers for tests that sign a session in against local servers. Some play the server's
 * half of the version exchange through a ScriptedPeer and stop at the client's USR, where the
 * caller takes over. Others flatten the store or the recorded events into strings, so a test
 * compares one text instead of many fields. The rest build canned Passport replies and compute an
 * MD5 digest.
 */
#include "NotificationTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <openssl/evp.h>

#include <List.h>
#include <NetAddress.h>

#include "Contact.h"
#include "EventCodes.h"
#include "Group.h"
#include "MsnMainSession.h"
#include "MsnMainSessionData.h"
#include "ScriptedPeer.h"
#include "ServerSettings.h"
#include "TestSupport.h"

::testing::AssertionResult
ExchangeVersions(ScriptedPeer& peer, const std::string& account)
{
	::testing::AssertionResult result = peer.Expect("VER 0 MSNP8 CVR0\r\n");
	// Returning at the first mismatch hands its message to the caller; the later lines depend on
	// this step having worked.
	if (!result)
		return result;
	// The answer repeats the command's id. The client's next commands then carry 1 and 2.
	peer.Send("VER 0 MSNP8 CVR0\r\n");
	result = peer.Expect("CVR 1 0x0409 win 4.10 i386 MSNMSGR 5.0.0544 MSMSGS " + account + "\r\n");
	if (!result)
		return result;
	peer.Send("CVR 1 5.0.0544 5.0.0544 1.0.0000 http://download.invalid http://msn.invalid\r\n");
	return peer.Expect("USR 2 TWN I " + account + "\r\n");
}


::testing::AssertionResult
LoginUpToPassport(MsnMainSession& session, ScriptedPeer& peer, const std::string& account,
        const char* password, const char* status)
{
	// Connecting comes first: both calls run on this thread, and Accept has no connection to pick
	// up before it.
	if (!session.Connect(BNetAddress("127.0.0.1", peer.Port())))
		return ::testing::AssertionFailure() << "no connection to the peer";
	if (!peer.Accept())
		return ::testing::AssertionFailure() << "the session did not connect";
	session.Login(account.c_str(), password, status);
	return ExchangeVersions(peer, account);
}


std::string
DescribeStore(MsnMainSessionData* store)
{
	// Empty values keep their label, as in "nick= account=", and the two flags show as 0 or 1, so
	// the text has the same shape for every store.
	std::string text = "nick=" + std::string(store->GetNickname().String()) + " account="
	        + store->GetAccount().String() + " status=" + store->GetStatus().String() + " policy="
	        + (store->GetPolicy() ? "1" : "0") + " privacy=" + (store->GetPrivacy() ? "1" : "0");
	BList groups = store->GetGroups();
	for (int32 i = 0; i < groups.CountItems(); i++) {
		// The list holds untyped pointers, so the cast relies on the store putting only groups in
		// it. Nothing is freed here.
		Group* group = static_cast<Group*>(groups.ItemAt(i));
		text += " | g" + std::to_string(group->GetIndex()) + " " + group->GetName().String() + ":";
		BList members = group->GetContacts();
		for (int32 j = 0; j < members.CountItems(); j++)
			text += std::string(" ")
			        + static_cast<Contact*>(members.ItemAt(j))->GetAccount().String();
	}
	BList forward = store->GetForwardList();
	text += " | fl:";
	for (int32 i = 0; i < forward.CountItems(); i++) {
		Contact* contact = static_cast<Contact*>(forward.ItemAt(i));
		text += std::string(" ") + contact->GetAccount().String() + "/"
		        + contact->GetNickname().String() + "/" + contact->GetStatus().String();
	}
	return text;
}


std::string
DescribeEvents(const std::vector<BMessage>& events)
{
	// The function supplies what follows one event's code: an account in brackets, or nothing when
	// the event names nobody.
	return EventCodes(events, [](const BMessage& event) -> std::string {
		const char* account = NULL;
		void* contact = NULL;
		// An account given as text wins over a contact pointer if an event holds both.
		if (event.FindString("Account", &account) == B_OK)
			return std::string("(") + account + ")";
		// The message holds only the contact's address, so the contact must still exist when the
		// events are described.
		if (event.FindPointer("Contact", &contact) != B_OK || contact == NULL)
			return "";
		std::string described
		        = std::string("(") + static_cast<Contact*>(contact)->GetAccount().String();
		// A listing names the lists it joined, in the store's order.
		if (event.what == kContactListed) {
			static const std::pair<int, const char*> lists[] = {
				{ MsnMainSessionData::kAllowList, "AL" },
				{ MsnMainSessionData::kBlockList, "BL" },
				{ MsnMainSessionData::kReverseList, "RL" },
				{ MsnMainSessionData::kForwardList, "FL" },
			};
			int32 joined = event.GetInt32("lists", 0);
			const char* separator = ":";
			for (const auto& [bit, name] : lists) {
				if ((joined & bit) != 0) {
					described += std::string(separator) + name;
					separator = ",";
				}
			}
		}
		return described + ")";
	});
}


std::vector<std::string>
LogLines(const std::vector<BMessage>& events)
{
	std::vector<std::string> lines;
	for (const BMessage& event : events) {
		const char* text = NULL;
		// The text belongs to the message; push_back copies it, so the lines may outlive the
		// events.
		if (event.what == kLogLine && event.FindString("message", &text) == B_OK)
			lines.push_back(text);
	}
	return lines;
}


std::string
Md5Hex(const std::string& text)
{
	// Large enough for any digest; MD5 fills 16 bytes and sets length to that, which gives 32 hex
	// digits.
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int length = 0;
	EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), NULL);
	std::string hex;
	// Two digits and the closing NUL. The format keeps a leading zero, so byte 10 becomes "0a".
	char pair[3];
	for (unsigned int i = 0; i < length; i++) {
		std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
		hex += pair;
	}
	return hex;
}


std::string
NexusReply(const std::string& loginServer)
{
	return "HTTP/1.1 200 OK\r\nServer: test\r\n"
	       "PassportURLs: DARealm=Passport.Net,DALogin="
	        + loginServer
	        + ",DAReg=https://reg.invalid/reg.srf,Properties=https://reg.invalid/p.srf\r\n"
	          "Content-Length: 0\r\n\r\n";
}


std::string
TicketReply(const std::string& ticket)
{
	// The ticket is placed between the quotes unchanged, so a test can pass an empty one or one
	// with a line break.
	return "HTTP/1.1 200 OK\r\nServer: test\r\n"
	       "Authentication-Info: Passport1.4 da-status=success,tname=MSPAuth,tname=MSPProf,"
	       "tname=MSPSec,from-PP='"
	        + ticket + "',ru=http://messenger.msn.com\r\nContent-Length: 0\r\n\r\n";
}


std::string
RedirectReply(const std::string& target)
{
	return "HTTP/1.1 302 Found\r\nLocation: https://" + target
	        + "\r\nAuthentication-Info: Passport1.4 da-status=redir\r\nContent-Length: 0\r\n\r\n";
}

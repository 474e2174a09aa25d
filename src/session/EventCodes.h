#ifndef CHIRPA_SESSION_EVENTCODES_H
#define CHIRPA_SESSION_EVENTCODES_H

#include <SupportDefs.h>

// The events the sessions and the contact list store post to their
// subscribers. The four characters are the wire value; fields in comments.

// Any session.
const uint32 kLogLine = 'logC'; // "message" (string): a line written or read, credentials masked
// A connection that the session did not end itself has ended (the peer closed
// it, a read failed, or the server sent a frame too long to take). The receive
// thread has stopped. "session" (pointer): the MsnSession whose connection it was;
// "reported" (bool, optional): true when the session has already told the user
// (a server that did not answer a sign-in step in time).
const uint32 kConnectionLost = 'Mcls';

// The notification session.
const uint32 kAuthenticationFailed = 'Mauf'; // no fields
const uint32 kSignedIn = 'Masf'; // no fields
const uint32 kAddedByContact = 'McaN'; // "Account" (string)
const uint32 kChatInvitationAccepted = 'MinC'; // "session" (pointer): the new MsnChatSession
const uint32 kSignedOutElsewhere = 'Msou'; // no fields
// A forward-list contact went from offline to online while the user was
// signed in (NLN); the presence the sign-in reports (ILN) raises none.
// "account", "nickname" (strings).
const uint32 kContactCameOnline = 'Mcon';
// The server is going down ("OUT SSD"); its connection ends next.
const uint32 kServerGoingDown = 'Mssd'; // no fields
// Raised by the Reconnector through the notification session: an attempt to
// sign in again starts after a wait, and one has succeeded.
const uint32 kReconnecting = 'Mrcn'; // "attempt" (int32, from 1), "delay" (int32, ms)
const uint32 kReconnected = 'Mrco'; // no fields
// A change of the user's groups the server carried out to the end; "text"
// (string): its last answer line.
const uint32 kGroupChangeDone = 'Mgcd';
// The server refused a change of the user's groups (an alert said so);
// "code" (string): the error number, "text" (string): the alert's text.
const uint32 kGroupChangeRefused = 'Mgcf';

// The contact list store.
const uint32 kAccountChanged = 'MaCh'; // no fields
const uint32 kNicknameChanged = 'MnCh'; // no fields
const uint32 kStatusChanged = 'MsCh'; // no fields
const uint32 kPolicyChanged = 'Mpol'; // no fields
const uint32 kPrivacyChanged = 'Mpri'; // no fields
const uint32 kGroupAdded = 'Mgrp'; // no fields
const uint32 kGroupChanged = 'Mgch'; // no fields: a group was renamed
const uint32 kGroupRemoved = 'Mgrd'; // no fields
// A contact joined one or more lists at once (one list line, or an unknown
// contact's presence putting it on the forward list). "Contact" (pointer),
// "lists" (int32): the lists it joined, as MsnMainSessionData's kForwardList,
// kAllowList, kBlockList and kReverseList bits.
const uint32 kContactListed = 'MliC';
const uint32 kForwardListRemoved = 'MflD'; // "Contact" (pointer)
const uint32 kAllowListRemoved = 'MalD'; // "Contact" (pointer)
const uint32 kBlockListRemoved = 'MblD'; // "Contact" (pointer)
const uint32 kReverseListRemoved = 'MrlD'; // "Contact" (pointer)
const uint32 kContactChanged = 'Mctc'; // "Contact" (pointer)
// Every group and contact line the synchronisation announced has been taken
// in (raised after that line's own events). No fields.
const uint32 kListSynchronised = 'Msyn';

// A conversation session.
const uint32 kParticipantJoined = 'Mcjd'; // "account", "nickname" (strings)
const uint32 kParticipantLeft = 'MctL'; // "account" (string)
const uint32 kTextMessageReceived = 'Minm'; // "account", "nickname", "text" (strings)
const uint32 kTypingNotification = 'Mtnf'; // "account", "nickname" (strings)
// A message the user wrote could not be delivered (the conversation ended or
// never connected). "account" (string): the conversation's contact; "text"
// (string): the message as the user typed it.
const uint32 kMessageUndeliverable = 'Mund';
// An invitation message (text/x-msmsgsinvite, a file offer or an answer to
// one) arrived: "account", "nickname", "body" (strings; body is the Name:
// value lines as sent), "session" (pointer): the MsnSession it came on.
const uint32 kInvitationReceived = 'Minv';
// An invitation the user's side sent could not be delivered, as with
// kMessageUndeliverable: "account", "body" (strings).
const uint32 kInvitationUndeliverable = 'Miud';

// History's writer.
// Lines could not be stored. "error" (string): why, in words. Posted once to
// each window whose lines failed.
const uint32 kHistoryFailed = 'Hfai';
// A clearing asked for has ended. "status" (int32): B_OK or the failure;
// "error" (string): why it failed, in words.
const uint32 kHistoryCleared = 'Hclr';

#endif // CHIRPA_SESSION_EVENTCODES_H

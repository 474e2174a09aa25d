#ifndef CHIRPA_WINDOWS_COMMANDCODES_H
#define CHIRPA_WINDOWS_COMMANDCODES_H

#include <SupportDefs.h>

// Commands that stay inside the program's windows: buttons, menu items and
// the replies of the dialogs.

// The login window.
const uint32 kLoginCommand = 'LgnM';
const uint32 kSaveSettingsCommand = 'RemS';
// Tells the user why the settings were reset: "text" (string) the alert's text.
const uint32 kSettingsProblem = 'RemP';

// Choosing a status, in the login window's status field and in the contact
// list window's status menu.
const uint32 kStatusOnline = 'MCSo';
const uint32 kStatusAway = 'MCSa';
const uint32 kStatusIdle = 'MCSi';
const uint32 kStatusBusy = 'MCSb';
const uint32 kStatusBeRightBack = 'MCSr';
const uint32 kStatusOnThePhone = 'MCSp';
const uint32 kStatusOutForLunch = 'MCSl';
const uint32 kStatusHidden = 'MCSh';
// The same commands in the order of the status table's choices.
const uint32 kStatusCommands[] = { kStatusOnline, kStatusAway, kStatusIdle, kStatusBusy,
	kStatusBeRightBack, kStatusOnThePhone, kStatusOutForLunch, kStatusHidden };

// The contact list view: a row double-clicked, "index" (int32) its visible index.
const uint32 kContactInvoked = 'GdbC';
// The contact list view: the selection changed.
const uint32 kContactSelected = 'GdbS';

// The input dialog's buttons.
const uint32 kInputOk = 'WOKb';
const uint32 kInputCancel = 'WCCb';

// The contact list window's menus and the replies of its input dialogs.
const uint32 kSignOut = 'Msgt';
const uint32 kChangeNickname = 'Stnn';
const uint32 kNicknameEntered = 'Stn2';
const uint32 kAddContact = 'Actt';
const uint32 kAccountEntered = 'Act2';
const uint32 kBlockContact = 'Bctt';
const uint32 kUnblockContact = 'Bntt';
const uint32 kRemoveContact = 'Dctt';
const uint32 kAddGroup = 'Agrp';
const uint32 kGroupNameEntered = 'Agr2';
const uint32 kRenameGroup = 'Rgrp';
const uint32 kGroupRenameEntered = 'Rgr2';
const uint32 kRemoveGroup = 'Dgrp';
// "group" (int32): the number of the group to move the selected contact to.
const uint32 kMoveToGroup = 'Mvgr';
const uint32 kNotifyMessages = 'Ntfm';
const uint32 kNotifyOnline = 'Ntfo';
// The contact list window's "is online" notification was activated:
// "account" (string) the contact to talk to.
const uint32 kOnlineNoticeActivated = 'Ntfa';
const uint32 kGroupNone = 'GcbX';
const uint32 kGroupMsn = 'GcbN';
const uint32 kGroupOnline = 'GcbS';
const uint32 kSortAccount = 'ScbA';
const uint32 kSortNickname = 'ScbN';
const uint32 kSortStatus = 'ScbS';
const uint32 kShowAccount = 'SsbA';
const uint32 kShowNickname = 'SsbN';
const uint32 kShowAccountNickname = 'SsAN';
const uint32 kShowNicknameAccount = 'SsNA';
// Help menu: the window with the protocol traffic.
const uint32 kShowProtocolLog = 'Mlog';
// The contact list window to itself: apply the list changes queued so far.
const uint32 kApplyListChanges = 'ClAp';

// File menu: the history window; Options menu: keep conversation history.
const uint32 kShowHistory = 'Hsho';
const uint32 kKeepHistory = 'Hkep';

// The history window: a contact, a conversation or hit chosen (a row
// selected, or invoked), the search button and the clearing button.
const uint32 kHistoryContactChosen = 'Hcon';
const uint32 kHistoryRowChosen = 'Hrow';
const uint32 kHistoryRowInvoked = 'Hinv';
const uint32 kHistorySearch = 'Hsea';
const uint32 kHistoryClear = 'Hcls';

// The chat window: Enter in the input line.
const uint32 kSendMessage = 'SndM';
// To a chat window: show the participants as "display" (int32, a display
// setting) says.
const uint32 kDisplaySettingChanged = 'CwDs';
// The contact list window tells its chat windows that the connection to the
// server is being repaired (a text typed meanwhile waits), and that it is back.
const uint32 kServerConnectionDown = 'CwSd'; // no fields
const uint32 kServerConnectionBack = 'CwSb'; // no fields
// From a chat window to the window that opened it: it is closing; "window"
// (int32) its token.
const uint32 kChatWindowClosed = 'CwCl';
// To a chat window: "notify" (bool) whether new texts are shown on the
// desktop.
const uint32 kNotifySettingChanged = 'CwNf';
// To a chat window: it was opened by the other side's invitation.
const uint32 kChatInvited = 'CwIn';
// To a chat window: its desktop notification was activated.
const uint32 kRaiseChatWindow = 'CwRs';

// To the application: the user signed out; open a login window on a new
// session.
const uint32 kShowLoginWindow = 'MlgW';

// The chat window's file transfers: "Send file…" opens the chooser, whose
// answer carries "path" (string); the strip's buttons carry "cookie" (int32).
const uint32 kSendFile = 'TFsf';
const uint32 kFileChosen = 'TFch';
const uint32 kTransferAccept = 'TFac';
const uint32 kTransferDecline = 'TFdc';
const uint32 kTransferCancel = 'TFcn';
const uint32 kTransferOpenFolder = 'TFof';
const uint32 kTransferClear = 'TFcl';

#endif // CHIRPA_WINDOWS_COMMANDCODES_H

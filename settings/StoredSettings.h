#pragma once

#include <string>

#include "settings/TSettingsForm.h"

#include "platform/core/Translation.h"

// The settings remembered from one run to the next, kept in the per-user key
// HKEY_CURRENT_USER "\Software\Quorvel\Vexmar\Setup" (values "top", "left",
// "Run", "H", "I", "S" and, when the password is to be remembered but no
// keyring can take it, "P").
//
// The remembered password goes to the desktop's keyring (platform/keyring,
// keyed by the server and user as stored in "H" and "I") whenever one
// answers; only without one is it kept in "P", protected with the user's
// own key (platform/protection). Loading prefers the keyring and falls back to "P".

// Fills the window from the stored settings and applies the start-up choice
// (EnableAutoStart or DisableAutoStart). A read that fails raises
// ERegistryException (platform/registry/RegistryException.h) and stops the load at that
// value; what was applied before stays applied. Not caught here: the caller
// shows it. A damaged settings file is reported the same way.
// At the end, the form is told where a remembered password is kept, as the
// keyring answers now (TSettingsForm::TellPasswordPlace); the keyring is asked
// even when none is remembered, for that. Each keyring call is bounded
// (TKeyring::DefaultBound).
void LoadSettings(TSettingsForm& form);

// Stores the window's state, every value in one replacement of the settings
// file (other keys, values and comments in it stay). Never throws: a failure
// anywhere leaves the previous file as it was, silently.
//
// A remembered password is offered to the keyring first. Taken, it is left
// out of the file ("P" removed, so one stored there by an earlier save moves
// to the keyring now); refused or unanswered, "P" holds it protected, as
// without a keyring. The keyring and the file cannot change in one step:
// since the keyring is written first, a file that then fails to be replaced
// stays whole, and the keyring may hold the new password already; the next
// load looks it up by the server and user of that whole file. A password is
// removed from the keyring (unticked, or the server or user changed) only
// after the file has been replaced, so a failed save never loses one. The
// form is told where the password went once the file is saved.
void SaveSettings(TSettingsForm& form);

// What the window is told about where the remembered password is kept.
// They read as a description of "Remember the password" too.
// In English; the form is told them in the user's language (Tr).
inline constexpr const char* PasswordInKeyringText = TrNoop("The password is kept in your desktop's keyring.");
inline constexpr const char* PasswordInFileText =
    TrNoop("No keyring is running, so the password is kept encrypted in Purlox's settings file.");

// What a program without the window needs of the stored settings: the server,
// the user id and, when "Remember the password" was on, the password.
struct TStoredLogin {
    std::string Server;
    std::string UserId;
    // Empty when none is remembered, or when it was protected under another
    // account or is damaged.
    std::string Password;
};

// Reads them as LoadSettings does (the password from the keyring first),
// without touching the start-up entry or anything else. Raises
// ERegistryException when the store cannot be read.
TStoredLogin ReadStoredLogin();

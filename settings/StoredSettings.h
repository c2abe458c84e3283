#pragma once

#include <string>

#include "settings/TSettingsForm.h"

// The settings remembered from one run to the next, kept in the per-user key
// HKEY_CURRENT_USER "\Software\Quorvel\Vexmar\Setup" (values "top", "left",
// "Run", "H", "I", "S" and, when the password is to be remembered, "P").

// Fills the window from the stored settings and applies the start-up choice
// (EnableAutoStart or DisableAutoStart). A read that fails raises
// ERegistryException (platform/registry/RegistryException.h) and stops the load at that
// value; what was applied before stays applied. Not caught here: the caller
// shows it. A damaged settings file is reported the same way.
void LoadSettings(TSettingsForm& form);

// Stores the window's state, every value in one replacement of the settings
// file (other keys, values and comments in it stay). Never throws: a failure
// anywhere leaves the previous file as it was, silently.
void SaveSettings(TSettingsForm& form);

// What a program without the window needs of the stored settings: the server,
// the user id and, when "Remember the password" was on, the password.
struct TStoredLogin {
    std::string Server;
    std::string UserId;
    // Empty when none is remembered, or when it was protected under another
    // account or is damaged.
    std::string Password;
};

// Reads them as LoadSettings does, without touching the start-up entry or
// anything else. Raises ERegistryException when the store cannot be read.
TStoredLogin ReadStoredLogin();

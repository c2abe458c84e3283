#pragma once

#include <string>

// How the window logs in, as chosen in its "Authentication…" dialog: kept
// under HKEY_CURRENT_USER "\Software\Quorvel\Vexmar\Login" (values "Method"
// and "TokenCommand"), beside the window's own settings and saved as soon as
// the dialog is confirmed, not with the window at close.
struct TLoginMethod {
    // Empty for automatic; else one of TSaslLogin::Mechanisms()
    // (net/SaslLogin.h).
    std::string Method;
    // The command that prints an OAuth 2.0 access token; empty for none (the
    // password is used).
    std::string TokenCommand;

    bool operator==(const TLoginMethod&) const = default;

    // The stored choice; automatic with no command when none is stored.
    // Raises ERegistryException when the store cannot be read.
    static TLoginMethod Load();
    // Stores both values in one replacement of the settings file. Raises
    // ERegistryException when it cannot be written (the previous choice then
    // stays whole).
    void Save() const;
};

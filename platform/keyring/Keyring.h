#pragma once

#include <chrono>
#include <optional>
#include <string>

// The desktop's keyring, reached through the Secret Service on the session
// bus (GNOME Keyring, KWallet, KeePassXC), holding one password per server and
// user in the default collection (the "login" keyring). Each item carries the
// schema "com.quorvel.Purlox.Password" with the attributes "server" and
// "user", exactly as given, so it is found again only for the same pair, and
// is labelled "Purlox password for USER at SERVER" in the keyring's manager.
//
// Every call is bounded: a service that has not answered within Bound
// (including one that asks the user to unlock the keyring and is not
// answered in time) is given up and the call raises EKeyringUnavailable, as it
// does for every other failure. A missing session bus fails at once. Calls may
// come from any thread.
class TKeyring {
public:
    static constexpr std::chrono::milliseconds DefaultBound{5000};

    explicit TKeyring(std::chrono::milliseconds bound = DefaultBound);

    // Stores the password, replacing the one stored for the same server and
    // user. The bytes are kept as they are.
    void Store(const std::string& server, const std::string& user, const std::string& password) const;

    // The password stored for the server and user; nothing when none is.
    std::optional<std::string> Lookup(const std::string& server, const std::string& user) const;

    // Removes the password stored for the server and user; false when there
    // was none.
    bool Clear(const std::string& server, const std::string& user) const;

private:
    std::chrono::milliseconds Bound;
};

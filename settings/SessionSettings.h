#pragma once

#include <string>

#include "net/MailboxSession.h"
#include "net/ServerAddress.h"

// The settings of a session with `server` for that login, with what is stored
// about the server (settings/TrustedCertificates): the fingerprint the user
// trusts for it, and whether it has set up TLS before, so that its password
// never goes out in plain text again. The password may go out in plain text
// only where the address asks for it ("pop3://"); whatever else lets it out
// (a remembered answer, an option) is the caller's to add. The window and the
// command line build every session on this, so both send the same login the
// same way.
TSessionSettings SessionSettingsFor(const TServerAddress& server, const std::string& userId, std::string password);

// The key of the session's server ("host:port", TServerAddress::Key()), under
// which what is stored about it is kept.
std::string ServerKeyOf(const TSessionSettings& settings);

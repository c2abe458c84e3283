#pragma once

#include <optional>
#include <string>

#include "net/IdException.h"
#include "net/MailboxSession.h"
#include "report/AfterSession.h"

struct TServerAddress;

// What every session the window starts shares, whatever it does (emptying the
// mailbox, reading its overview): the settings made from the window's three
// fields with the certificate the user trusts for that server, the
// certificate that stopped a session before its login (for the trust box),
// and the failure box that leads with a plain sentence.
namespace SessionSetup {

// The session's settings for that server and login, with the fingerprint
// trusted for the server (settings/TrustedCertificates), if any, whether the
// server has done TLS before, and whether its password may go out in plain
// text ("pop3://" typed, or a remembered yes); the login method and token
// command of the "Authentication…" dialog (settings/LoginMethod), the command
// run by the session on its worker. Raises ERegistryException when the stored
// choice cannot be read.
TSessionSettings SettingsFor(const TServerAddress& server, const std::string& userId, const std::string& password);

// Remembers that the server (`key`, "host:port") set up TLS, so that its
// password never goes out in plain text again. A store that cannot be
// written is let go: the run's own report matters more, and the next run
// records it again.
void RememberTls(const std::string& key);

// What follows a session with the server `key` ("host:port"): TAfterSession
// with what the user has answered about plain text for that server.
TAfterSession After(const TSessionOutcome& outcome, const std::string& key);
TAfterSession After(const TEmptyResult& result, const std::string& key);

// The certificate a session could not verify, with the session's text about
// it, for the trust box; only for an outcome whose TAfterSession asks
// TQuestion::Trust.
EIdCertificateError UnverifiedCertificate(const TSessionOutcome& outcome);

// The failure's box: what to do first, in everyday words, then the exact text
// the server or the system gave, for whoever has to look further.
// `hint` (a likely cause, as a sentence) follows the plain sentence.
void ShowFailure(TSessionFailure failure, const std::string& cause, const std::string& hint, const std::string& server,
                 const TSessionSettings& settings);

}  // namespace SessionSetup

#pragma once

#include <optional>
#include <string>

// The certificates the user has chosen to trust although they cannot be
// verified (trust on first use): one SHA-256 fingerprint per server, under the
// key "host:port", kept in the program's settings key in the subkey
// "TrustedCertificates" (HKEY_CURRENT_USER
// "\Software\Quorvel\Vexmar\Setup\TrustedCertificates", one text value per
// server).

// The fingerprint trusted for `server` ("host:port"), or empty. A store that
// cannot be read trusts nothing, so the certificate is verified as usual.
std::string TrustedFingerprint(const std::string& server);

// Trusts `fingerprint` for `server` from now on, in place of any earlier one.
// Raises ERegistryException when it cannot be stored.
void TrustCertificate(const std::string& server, const std::string& fingerprint);

// Beside the fingerprints, in the subkey "TlsServers": the servers that have
// set up TLS with this user ("host:port" = "1"). Such a server never gets a
// password in plain text again, so an attacker who strips STLS gets nothing.
// A store that cannot be read counts the server as one that did.
bool ServerDoesTls(const std::string& server);
// Records that `server` has set up TLS. Raises ERegistryException when it
// cannot be stored.
void RecordServerDoesTls(const std::string& server);

// In the subkey "PlaintextServers": the answer the user gave for good ("Don't
// ask again for this server") to whether a server that offers no TLS may get
// the password in plain text; none when not asked or not remembered.
std::optional<bool> PlaintextChoiceFor(const std::string& server);
// Raises ERegistryException when it cannot be stored.
void RememberPlaintextChoice(const std::string& server, bool allowed);

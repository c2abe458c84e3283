#pragma once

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

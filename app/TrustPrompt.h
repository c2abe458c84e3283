#pragma once

#include <string>

class EIdCertificateError;

// Trust on first use, for a server whose certificate cannot be verified: a
// warning box shows why, the certificate's SHA-256 fingerprint and validity
// dates, and asks whether to trust that certificate for `server`
// ("host:port") from now on. Yes stores the fingerprint in the settings
// (settings/TrustedCertificates) and returns true; No stores nothing and
// returns false. A failure to store raises ERegistryException.
bool AskToTrustCertificate(const std::string& server, const EIdCertificateError& error);

// The text of that box.
std::string TrustQuestion(const std::string& server, const EIdCertificateError& error);

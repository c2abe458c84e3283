#pragma once

#include <string>

// For a server that offers no encryption: whether the password may go to it
// in plain text. The answer remembered for `server` ("host:port") decides;
// otherwise a warning box asks, with No as the default answer and the tick box
// "Don't ask again for this server", whose answer is then remembered
// (settings/TrustedCertificates). A failure to remember raises
// ERegistryException.
bool MaySendPasswordInPlainText(const std::string& server);

// The text of that box.
std::string PlaintextQuestion(const std::string& server);

// The label of its tick box.
extern const char* const DontAskAgainText;

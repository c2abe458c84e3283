/*
 * Keeps three per-server lists for the current user, each a subkey of the settings key holding one
 * text value named after the server: trusted certificate fingerprints, servers that have set up
 * TLS, and remembered answers about plain-text logins. Readers open a subkey without creating it,
 * so a missing subkey reads as an empty list, and turn a store failure into a fixed answer chosen
 * per list. Writers create the subkey when needed and let ERegistryException reach the caller,
 * with Listed and List shared by the last two lists.
 */
#include "settings/TrustedCertificates.h"

#include "platform/registry/Registry.h"

namespace {

constexpr const char* TrustedCertificatesKey = "\\Software\\Quorvel\\Vexmar\\Setup\\TrustedCertificates";
constexpr const char* TlsServersKey = "\\Software\\Quorvel\\Vexmar\\Setup\\TlsServers";
constexpr const char* PlaintextServersKey = "\\Software\\Quorvel\\Vexmar\\Setup\\PlaintextServers";

// Whether `server` is listed under `key`; `unreadable` when the store fails.
bool Listed(const char* key, const std::string& server, bool unreadable) {
    try {
        TRegistry registry(HKEY_CURRENT_USER);
        // Opening with create false means a key never written reads as not listed rather than as a
        // failure; only an exception yields `unreadable`.
        return registry.OpenKey(key, false) && registry.ValueExists(server);
    } catch (const ERegistryException&) {
        return unreadable;
    }
}

void List(const char* key, const std::string& server, const std::string& value) {
    TRegistry registry(HKEY_CURRENT_USER);
    if (!registry.OpenKey(key, true)) {
        throw ERegistryException("Failed to set data for '" + server + "'");
    }
    registry.WriteString(server, value);
}

}  // namespace

std::string TrustedFingerprint(const std::string& server) {
    try {
        TRegistry registry(HKEY_CURRENT_USER);
        if (!registry.OpenKey(TrustedCertificatesKey, false) || !registry.ValueExists(server)) {
            return std::string();
        }
        return registry.ReadString(server);
    } catch (const ERegistryException&) {
        return std::string();
    }
}

void TrustCertificate(const std::string& server, const std::string& fingerprint) {
    TRegistry registry(HKEY_CURRENT_USER);
    if (!registry.OpenKey(TrustedCertificatesKey, true)) {
        throw ERegistryException("Failed to set data for '" + server + "'");
    }
    registry.WriteString(server, fingerprint);
}

bool ServerDoesTls(const std::string& server) {
    // Unknown counts as "it did": a damaged store must not let a password out.
    return Listed(TlsServersKey, server, true);
}

void RecordServerDoesTls(const std::string& server) {
    // Passes false so an unreadable store leads to a write attempt, whose failure then reaches the
    // caller; a server already listed is not written again.
    if (!Listed(TlsServersKey, server, false)) {
        List(TlsServersKey, server, "1");
    }
}

std::optional<bool> PlaintextChoiceFor(const std::string& server) {
    try {
        TRegistry registry(HKEY_CURRENT_USER);
        if (!registry.OpenKey(PlaintextServersKey, false) || !registry.ValueExists(server)) {
            return std::nullopt;
        }
        const std::string choice = registry.ReadString(server);
        if (choice == "yes") {
            return true;
        }
        // Any text other than "yes" or "no" reads as no answer, so the user is asked again.
        return choice == "no" ? std::optional<bool>(false) : std::nullopt;
    } catch (const ERegistryException&) {
        // Asked again rather than answered from a store that cannot be read.
        return std::nullopt;
    }
}

void RememberPlaintextChoice(const std::string& server, bool allowed) {
    List(PlaintextServersKey, server, allowed ? "yes" : "no");
}

#include "settings/TrustedCertificates.h"

#include "platform/registry/Registry.h"

namespace {

constexpr const char* TrustedCertificatesKey = "\\Software\\Quorvel\\Vexmar\\Setup\\TrustedCertificates";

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

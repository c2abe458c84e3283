/*
 * Loads and saves the login choice under its own key, each value defaulting to empty when the key
 * or that value is absent.
 */
#include "settings/LoginMethod.h"

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryBatch.h"

namespace {

constexpr const char* LoginKey = "\\Software\\Quorvel\\Vexmar\\Login";

}  // namespace

TLoginMethod TLoginMethod::Load() {
    TRegistry registry(HKEY_CURRENT_USER);
    TLoginMethod method;
    if (!registry.OpenKey(LoginKey, false)) {
        return method;
    }
    if (registry.ValueExists("Method")) {
        method.Method = registry.ReadString("Method");
    }
    if (registry.ValueExists("TokenCommand")) {
        method.TokenCommand = registry.ReadString("TokenCommand");
    }
    return method;
}

void TLoginMethod::Save() const {
    TRegistryBatch batch(LoginKey);
    batch.WriteString("Method", Method);
    batch.WriteString("TokenCommand", TokenCommand);
    // Both values are collected in the batch before the single commit, which writes them together.
    TRegistry(HKEY_CURRENT_USER).Commit(batch);
}

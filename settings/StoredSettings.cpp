#include "settings/StoredSettings.h"

#include "platform/protection/DataProtection.h"
#include "platform/protection/DataProtectionError.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryBatch.h"
#include "settings/AutoStart.h"

namespace {

constexpr const char* SettingsKey = "\\Software\\Quorvel\\Vexmar\\Setup";

// "P": protected bytes, or (as older stores hold it) the plain text. Every
// other case is ReadString's: no data is the empty text whatever the type,
// and any type but a text fails with "Invalid data type for 'P'".
std::string ReadPassword(TRegistry& registry) {
    TRegistryValue value = registry.ReadData("P");
    if (value.Type != REG_BINARY || value.Data.empty()) {
        return registry.ReadString("P");
    }
    try {
        return TDataProtection::Unprotect(value.Data);
    } catch (const EDataProtectionError&) {
        // Stored under another account or damaged: the user types it again.
        return {};
    }
}

}  // namespace

void LoadSettings(TSettingsForm& form) {
    TRegistry registry(HKEY_CURRENT_USER);
    // The result is deliberately ignored: without the key every value below is absent and takes its default.
    registry.OpenKey(SettingsKey, false);

    form.SetTop(registry.ValueExists("top") ? registry.ReadInteger("top") : 0);
    form.SetLeft(registry.ValueExists("left") ? registry.ReadInteger("left") : 0);

    bool autoRun = registry.ValueExists("Run") ? registry.ReadBool("Run") : true;
    if (autoRun) {
        EnableAutoStart(form);
    } else {
        DisableAutoStart(form);
    }

    if (registry.ValueExists("H")) {
        form.SetServerText(registry.ReadString("H"));
    }
    if (registry.ValueExists("I")) {
        form.SetUserIdText(registry.ReadString("I"));
    }
    if (registry.ValueExists("S")) {
        form.SetRememberPassword(registry.ReadBool("S"));
    }
    if (form.RememberPassword() && registry.ValueExists("P")) {
        form.SetPasswordText(ReadPassword(registry));
    }
}

TStoredLogin ReadStoredLogin() {
    TRegistry registry(HKEY_CURRENT_USER);
    TStoredLogin login;
    if (!registry.OpenKey(SettingsKey, false)) {
        return login;
    }
    if (registry.ValueExists("H")) {
        login.Server = registry.ReadString("H");
    }
    if (registry.ValueExists("I")) {
        login.UserId = registry.ReadString("I");
    }
    const bool remembered = registry.ValueExists("S") && registry.ReadBool("S");
    if (remembered && registry.ValueExists("P")) {
        login.Password = ReadPassword(registry);
    }
    return login;
}

void SaveSettings(TSettingsForm& form) {
    try {
        // Collected first and stored in one step: a failure anywhere (the
        // password cannot be protected, the disk is full) leaves the previous
        // settings whole rather than half of them replaced.
        TRegistryBatch batch(SettingsKey);
        batch.WriteInteger("top", form.Top());
        batch.WriteInteger("left", form.Left());
        batch.WriteBool("Run", form.AutoRunChecked());
        batch.WriteString("H", form.ServerText());
        batch.WriteString("I", form.UserIdText());
        batch.WriteBool("S", form.RememberPassword());
        if (form.RememberPassword()) {
            batch.WriteBinaryData("P", TDataProtection::Protect(form.PasswordText()));
        } else {
            batch.DeleteValue("P");
        }
        TRegistry(HKEY_CURRENT_USER).Commit(batch);
    } catch (...) {
        // The window closes all the same; the settings file stays as it was before this save.
    }
}

#include "settings/StoredSettings.h"

#include "platform/protection/DataProtection.h"
#include "platform/protection/DataProtectionError.h"
#include "platform/registry/Registry.h"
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
        TRegistry registry(HKEY_CURRENT_USER);
        // The result is deliberately ignored: when opening failed, the first write fails and ends the save.
        registry.OpenKey(SettingsKey, true);
        registry.WriteInteger("top", form.Top());
        registry.WriteInteger("left", form.Left());
        registry.WriteBool("Run", form.AutoRunChecked());
        registry.WriteString("H", form.ServerText());
        registry.WriteString("I", form.UserIdText());
        registry.WriteBool("S", form.RememberPassword());
        if (form.RememberPassword()) {
            registry.WriteBinaryData("P", TDataProtection::Protect(form.PasswordText()));
        } else if (registry.ValueExists("P")) {
            registry.DeleteValue("P");
        }
    } catch (...) {
        // The window closes all the same; what was written before the failure stays.
    }
}

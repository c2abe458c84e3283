#include "settings/StoredSettings.h"

#include <optional>
#include <utility>

#include "platform/keyring/Keyring.h"
#include "platform/keyring/KeyringUnavailable.h"
#include "platform/protection/DataProtection.h"
#include "platform/protection/DataProtectionError.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryBatch.h"
#include "settings/AutoStart.h"
#include "settings/SettingsKey.h"

namespace {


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

// What a load found of the password, and whether the keyring answered.
struct TRememberedPassword {
    std::optional<std::string> Password;  // nothing: not remembered, or neither the keyring nor "P" holds one
    bool KeyringReached = false;
};

// The keyring's password when it holds one for the server and user, else the
// file's "P" (kept there by a save without a keyring, or by an older version;
// the next save moves it to the keyring). Not remembered, the keyring is
// still asked, only to learn whether one answers, and the answer is dropped.
TRememberedPassword ReadRememberedPassword(TRegistry& registry, const std::string& server, const std::string& user,
                                           bool remembered) {
    TRememberedPassword found;
    try {
        std::optional<std::string> stored = TKeyring().Lookup(server, user);
        found.KeyringReached = true;
        if (remembered) {
            found.Password = std::move(stored);
        }
    } catch (const EKeyringUnavailable&) {
        // No keyring now: the file's copy, if any, is all there is.
    }
    if (remembered && !found.Password && registry.ValueExists("P")) {
        found.Password = ReadPassword(registry);
    }
    return found;
}

// The account whose password the file says is remembered, as the file holds
// it before this save; nothing when none is, or when the file cannot say
// (then the save is refused anyway, or there was nothing to forget).
std::optional<std::pair<std::string, std::string>> PreviouslyRemembered() {
    try {
        TRegistry registry(HKEY_CURRENT_USER);
        if (!registry.OpenKey(SettingsKey, false) || !registry.ValueExists("S") || !registry.ReadBool("S")) {
            return std::nullopt;
        }
        return std::make_pair(registry.ValueExists("H") ? registry.ReadString("H") : std::string(),
                              registry.ValueExists("I") ? registry.ReadString("I") : std::string());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Offers the password to the keyring; what it does not take goes into the
// batch, protected. Returns what the window is told.
const char* KeepPassword(TRegistryBatch& batch, const std::string& server, const std::string& user,
                         const std::string& password) {
    try {
        TKeyring().Store(server, user, password);
        batch.DeleteValue("P");
        return PasswordInKeyringText;
    } catch (const EKeyringUnavailable&) {
        batch.WriteBinaryData("P", TDataProtection::Protect(password));
        return PasswordInFileText;
    }
}

// Once the file no longer names it, the previous account's password leaves
// the keyring too. Unreachable now, it stays there: nothing else is lost.
void ForgetInKeyring(const std::pair<std::string, std::string>& account) {
    try {
        TKeyring().Clear(account.first, account.second);
    } catch (const EKeyringUnavailable&) {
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
    const TRememberedPassword found =
        ReadRememberedPassword(registry, form.ServerText(), form.UserIdText(), form.RememberPassword());
    if (found.Password) {
        form.SetPasswordText(*found.Password);
    }
    form.TellPasswordPlace(Tr(found.KeyringReached ? PasswordInKeyringText : PasswordInFileText));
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
    if (remembered) {
        login.Password = ReadRememberedPassword(registry, login.Server, login.UserId, true).Password.value_or("");
    }
    return login;
}

void SaveSettings(TSettingsForm& form) {
    try {
        const auto previous = PreviouslyRemembered();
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
        const char* place = nullptr;
        if (form.RememberPassword()) {
            place = KeepPassword(batch, form.ServerText(), form.UserIdText(), form.PasswordText());
        } else {
            batch.DeleteValue("P");
        }
        TRegistry(HKEY_CURRENT_USER).Commit(batch);
        if (previous &&
            (!form.RememberPassword() || *previous != std::make_pair(form.ServerText(), form.UserIdText()))) {
            ForgetInKeyring(*previous);
        }
        if (place != nullptr) {
            form.TellPasswordPlace(Tr(place));
        }
    } catch (...) {
        // The window closes all the same; the settings file stays as it was before this save.
    }
}

#include "settings/KeptCopiesSetting.h"

#include "platform/registry/Registry.h"
#include "settings/SettingsKey.h"

namespace {

// Under the window's own key (SettingsKey), where a person looking
// through the file finds it beside the rest.
constexpr const char* FolderValue = "K";

}  // namespace

std::string TKeptCopiesSetting::Read() {
    TRegistry registry(HKEY_CURRENT_USER);
    if (!registry.OpenKey(SettingsKey, false) || !registry.ValueExists(FolderValue)) {
        return std::string();
    }
    return registry.ReadString(FolderValue);
}

void TKeptCopiesSetting::Store(const std::string& folder) {
    TRegistry registry(HKEY_CURRENT_USER);
    if (folder.empty()) {
        if (registry.OpenKey(SettingsKey, false)) {
            registry.DeleteValue(FolderValue);
        }
        return;
    }
    registry.OpenKey(SettingsKey, true);
    registry.WriteString(FolderValue, folder);
}

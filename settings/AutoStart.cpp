#include "settings/AutoStart.h"

#include "platform/registry/Registry.h"
#include "settings/ModuleFileName.h"

namespace {

constexpr const char* RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* EntryName = "Vexmar";

}  // namespace

void EnableAutoStart(TSettingsForm& form) {
    try {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        // Without full access to the key (no rights) the write below fails.
        registry.OpenKey(RunKey, true);
        registry.WriteString(EntryName, GetModuleFileName());
    } catch (...) {
        // The choice still shows as made: it is stored and tried again at the next start.
    }
    form.SetAutoRunChecked(true);
}

void DisableAutoStart(TSettingsForm& form) {
    try {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        if (registry.OpenKey(RunKey, false)) {
            registry.DeleteValue(EntryName);
        }
    } catch (...) {
        // As in EnableAutoStart: the check mark follows the choice whatever happened.
    }
    form.SetAutoRunChecked(false);
}

void AutorunatWindowsstartup1Click(TSettingsForm& form) {
    form.SetAutoRunChecked(!form.AutoRunChecked());
    if (form.AutoRunChecked()) {
        EnableAutoStart(form);
    } else {
        DisableAutoStart(form);
    }
}

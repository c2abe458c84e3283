#include "settings/AutoStart.h"

#include <exception>
#include <string>

#include "platform/core/Translation.h"
#include "platform/registry/Registry.h"
#include "settings/AutoStartError.h"
#include "settings/ModuleFileName.h"
#include "settings/UserAutostartEntry.h"

namespace {

// Earlier versions wrote the entry through the machine-wide Run key, which
// is the system-wide autostart folder.
constexpr const char* SystemRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* EntryName = "Vexmar";

void RemoveSystemWideEntry() {
    try {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        // Opens only with the rights to change the folder; without them the entry stays.
        if (registry.OpenKey(SystemRunKey, false)) {
            registry.DeleteValue(EntryName);
        }
    } catch (...) {
        // An administrator's entry that cannot be removed is not the user's to fix.
    }
}

}  // namespace

void EnableAutoStart(TSettingsForm& form) {
    const TUserAutostartEntry entry = TUserAutostartEntry::ForCurrentUser(EntryName);
    try {
        entry.Write(GetModuleFileName());
    } catch (const EAutoStartError& error) {
        form.TellAutoStartProblem(error.what());
    } catch (const std::exception& error) {
        form.TellAutoStartProblem(TrFormat("Purlox could not set itself to start when you log on: {0}.", error.what()));
    }
    form.SetAutoRunChecked(entry.IsOnDisk());
}

void DisableAutoStart(TSettingsForm& form) {
    RemoveSystemWideEntry();
    const TUserAutostartEntry entry = TUserAutostartEntry::ForCurrentUser(EntryName);
    try {
        entry.Remove();
    } catch (const EAutoStartError& error) {
        form.TellAutoStartProblem(error.what());
    }
    form.SetAutoRunChecked(entry.IsOnDisk());
}

void AutorunatWindowsstartup1Click(TSettingsForm& form) {
    if (!form.AutoRunChecked()) {
        EnableAutoStart(form);
    } else {
        DisableAutoStart(form);
    }
}

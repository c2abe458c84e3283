#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/registry/RegistryHive.h"

// The machine-wide Run key ("Software\Microsoft\Windows\CurrentVersion\Run"
// under HKEY_LOCAL_MACHINE), which is where the desktop looks for programs to
// start at log-on: here that key is the system-wide XDG autostart folder, and
// each of its text values is one desktop entry file "<name>.desktop" in it
// whose Exec= names the program (TAutostartDesktopEntry). No other key exists
// under this root.
//
// As with the registry, full access is needed: OpenKey answers false when the
// folder is missing (and cannot be created, with create) or is not writable.
// Only REG_SZ and REG_EXPAND_SZ values can be stored; a value name that is not
// a plain file name is refused. Files are replaced in one step (mode 0644,
// readable by every user's session); deleting a value removes its file only.
class TRegistryAutostartHive : public TRegistryHive {
public:
    explicit TRegistryAutostartHive(std::string folder);

    bool OpenKey(const std::string& path, bool create) override;
    std::optional<TRegistryValue> QueryValue(const std::string& path, const std::string& name) override;
    bool SetValue(const std::string& path, const std::string& name, const TRegistryValue& value) override;
    bool DeleteValue(const std::string& path, const std::string& name) override;
    bool Apply(const std::string& path, const std::vector<TRegistryBatch::TChange>& changes) override;

    static constexpr const char* RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

private:
    static bool IsRunKey(const std::string& path);
    static bool IsPlainFileName(const std::string& name);
    std::string EntryFile(const std::string& name) const;

    std::string Folder;
};

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/RegistryBatch.h"
#include "platform/registry/RegistryException.h"
#include "platform/registry/RegistryHive.h"
#include "platform/registry/RegistryValue.h"

// The registry roots this platform keeps.
enum class TRegRoot { CurrentUser, LocalMachine };
inline constexpr TRegRoot HKEY_CURRENT_USER = TRegRoot::CurrentUser;
inline constexpr TRegRoot HKEY_LOCAL_MACHINE = TRegRoot::LocalMachine;

// A handle on one registry key, opened with full access. It stands in for the
// Windows registry: HKEY_CURRENT_USER is a text file in the registry's export
// form under $XDG_CONFIG_HOME/purlox (TRegistryFileHive); HKEY_LOCAL_MACHINE
// holds only the Run key, which is the system-wide autostart folder
// (TRegistryAutostartHive). Values keep their types. Every write is stored at
// once, on its own; Commit stores a batch of them in one step. The key is
// closed by CloseKey, by opening another one, and at the latest by the
// destructor.
//
// Throws ERegistryException with "Failed to get data for '<name>'" or
// "Invalid data type for '<name>'" from the reads, "Failed to set data for
// '<name>'" from the writes, and ERegistryFileDamaged (an ERegistryException)
// from any operation on a store file that cannot be parsed. Without an open
// key, reads and writes fail and ValueExists answers false.
class TRegistry {
public:
    explicit TRegistry(TRegRoot root = HKEY_CURRENT_USER);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // A path with a leading backslash is taken from the root, one without
    // from the open key (or from the root when none is open). With canCreate
    // every missing key along the path is created. False when the key cannot
    // be opened (or created); the previously open key is closed in any case.
    bool OpenKey(const std::string& key, bool canCreate);
    void CloseKey();

    bool ValueExists(const std::string& name);

    // A REG_DWORD of at most four bytes as a signed 32-bit integer.
    std::int32_t ReadInteger(const std::string& name);
    // ReadInteger not 0.
    bool ReadBool(const std::string& name);
    // A REG_SZ or REG_EXPAND_SZ (not expanded) up to its first zero byte; a
    // value with no data gives the empty text whatever its type.
    std::string ReadString(const std::string& name);
    // The value's bytes and type, whatever the type.
    TRegistryValue ReadData(const std::string& name);

    void WriteInteger(const std::string& name, std::int32_t value);
    void WriteBool(const std::string& name, bool value);
    void WriteString(const std::string& name, const std::string& value);
    void WriteBinaryData(const std::string& name, const std::vector<std::uint8_t>& data);
    // Any type, the bytes as given.
    void WriteData(const std::string& name, const TRegistryValue& value);

    // True when the value was there and is removed.
    bool DeleteValue(const std::string& name);

    // Stores the batch's changes in its key (named as for OpenKey, and made
    // when missing) all together: one lock and one replacement of the store
    // file, so that the file holds either every change or none of them. The
    // open key stays as it was. Throws ERegistryException with "Failed to set
    // data for '<name>'" naming every value of the batch ('<a>', '<b>', ...)
    // when the batch cannot be stored, and before anything is stored when a
    // name or the key path is one the store cannot hold; ERegistryFileDamaged
    // for a store file that cannot be parsed.
    void Commit(const TRegistryBatch& batch);

private:
    std::optional<TRegistryValue> Query(const std::string& name);
    // A key named as for OpenKey, in its normal form from the root.
    std::string FullPath(const std::string& key) const;
    static std::unique_ptr<TRegistryHive> MakeHive(TRegRoot root);

    std::unique_ptr<TRegistryHive> Hive;
    std::optional<std::string> CurrentPath;
};

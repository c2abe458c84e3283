#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/registry/RegistryBatch.h"
#include "platform/registry/RegistryValue.h"

// Where the keys of one registry root are kept. TRegistry reaches a root only
// through this. Key paths are relative to the root. Failures that the caller
// must be told of by name (a damaged store) are thrown as ERegistryException;
// every other failure is a false or empty result.
class TRegistryHive {
public:
    virtual ~TRegistryHive() = default;

    // True when the key exists (or, with create, exists now) with full access.
    virtual bool OpenKey(const std::string& path, bool create) = 0;
    virtual std::optional<TRegistryValue> QueryValue(const std::string& path, const std::string& name) = 0;
    // True when the value is stored.
    virtual bool SetValue(const std::string& path, const std::string& name, const TRegistryValue& value) = 0;
    // True when the value was there and is gone.
    virtual bool DeleteValue(const std::string& path, const std::string& name) = 0;
    // Creates the key when missing and applies the changes in order, in one
    // step where the root allows it. True when every change is stored; a
    // deletion of a value that is not there counts as done.
    virtual bool Apply(const std::string& path, const std::vector<TRegistryBatch::TChange>& changes) = 0;
};

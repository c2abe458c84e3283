#pragma once

#include <string>

#include "platform/registry/RegistryException.h"

// Raised when a registry store file cannot be understood. The message names
// the file and the line, so that the person who edited it can put it right;
// the file itself is left exactly as it is and is never overwritten.
class ERegistryFileDamaged : public ERegistryException {
public:
    using ERegistryException::ERegistryException;
};

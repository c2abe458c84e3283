#pragma once

#include "platform/core/Exception.h"

// Raised by TDataProtection when a text cannot be protected (no key can be
// made or read) or protected bytes cannot be turned back (another user's
// key, damaged or altered bytes, an unknown form).
class EDataProtectionError : public Exception {
public:
    using Exception::Exception;
};

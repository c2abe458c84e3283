#pragma once

#include "platform/core/Exception.h"

// Raised by TKeyring when the keyring cannot take or give a password: no
// session bus, no Secret Service on it, a service that does not answer within
// the bound, a keyring left locked, or any refusal of the service. The caller
// keeps the password elsewhere; the message says why, for a log or a test.
class EKeyringUnavailable : public Exception {
public:
    using Exception::Exception;
};

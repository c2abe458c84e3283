#pragma once

#include "platform/core/Exception.h"

// A source of the password or of the stored settings could not be read or held
// nothing (exit status 66). The message names the source.
class EInputError : public Exception {
public:
    using Exception::Exception;
};

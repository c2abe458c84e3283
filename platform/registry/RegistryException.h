#pragma once

#include <string>

#include "platform/core/Exception.h"

// Raised by TRegistry when a value cannot be read or written, with the exact
// message of the failure, e.g. "Failed to get data for 'top'" or
// "Invalid data type for 'top'".
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

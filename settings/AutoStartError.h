#pragma once

#include "platform/core/Exception.h"

// The start-up entry could not be written or removed. The message says so in
// everyday words, with the file and the system's reason, ready to be shown.
class EAutoStartError : public Exception {
public:
    using Exception::Exception;
};

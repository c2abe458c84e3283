#pragma once

#include "platform/core/Exception.h"

// The command line cannot be carried out as given (exit status 64). The
// message says what is wrong, without the program's name.
class EUsageError : public Exception {
public:
    using Exception::Exception;
};

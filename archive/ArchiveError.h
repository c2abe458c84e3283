#pragma once

#include <string>

#include "platform/core/Exception.h"

// A copy that could not be written, read or flushed. The message is the
// system's own text for the cause ("No space left on device"), so that a
// report can quote it as it is; Path names the file or folder concerned.
class EArchiveError : public Exception {
public:
    EArchiveError(std::string message, std::string path) : Exception(std::move(message)), Path(std::move(path)) {}

    // The system's text for errno `code` ("No space left on device").
    static EArchiveError FromErrno(int code, std::string path);

    std::string Path;
};

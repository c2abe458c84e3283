#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Exception.h"

class TFileLock;

// Another run of the same account is going (in this program or another).
class EAccountBusy : public Exception {
public:
    using Exception::Exception;
};

// One run per account at a time, between every program of the user (the
// window, its scheduler, purlox-cli, several of them): an exclusive lock on
// the file "NAME.lock" in the user's runtime folder
// ($XDG_RUNTIME_DIR/purlox/accounts, else the state folder), held for the
// object's life. The system lets the lock go when its holder ends, however
// it ends, so a killed run never keeps the account locked.
class TAccountRunLock {
public:
    // Takes the lock at once or raises EAccountBusy ("Another run of the
    // account NAME is going."); raises Exception when the lock file cannot be
    // made, with the system's reason.
    explicit TAccountRunLock(std::string_view accountName);
    ~TAccountRunLock();
    TAccountRunLock(const TAccountRunLock&) = delete;
    TAccountRunLock& operator=(const TAccountRunLock&) = delete;

    // The folder the lock files are in.
    static std::string Folder();

private:
    std::unique_ptr<TFileLock> Lock;
};

#pragma once

#include <chrono>
#include <string>

// Holds an exclusive advisory lock (flock) on a lock file for its lifetime, so
// that two running copies of the program never interleave their updates of
// the same store. The lock file is created (mode 0600) when missing; a link in
// its place is not followed and anything but a regular file is refused.
//
// The wait for a lock that another copy holds is bounded: a copy stopped or
// hung while holding it must not freeze this one's window for good. Throws
// std::system_error when the lock file cannot be opened or locked, with
// ETIMEDOUT when the lock was not free within the given patience.
class TFileLock {
public:
    explicit TFileLock(const std::string& path, std::chrono::milliseconds patience = std::chrono::seconds(5));
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    int Fd = -1;
};

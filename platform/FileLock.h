#pragma once

#include <string>

// Holds an exclusive advisory lock (flock) on a lock file for its lifetime, so
// that two running copies of the program never interleave their updates of
// the same store. The lock file is created (mode 0600) when missing. Throws
// std::system_error when the lock file cannot be opened or locked.
class TFileLock {
public:
    explicit TFileLock(const std::string& path);
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    int Fd = -1;
};

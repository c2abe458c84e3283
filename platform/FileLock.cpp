/*
 * Holds flock's exclusive lock on a lock file from construction to destruction; the constructor
 * blocks while another holder keeps it.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

TFileLock::TFileLock(const std::string& path) {
    Fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (Fd < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open the lock file " + path);
    }
    // A signal that interrupts the wait retries; any other failure closes the descriptor before
    // throwing, because no destructor runs then.
    while (flock(Fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int error = errno;
            close(Fd);
            throw std::system_error(error, std::generic_category(), "cannot lock " + path);
        }
    }
}

TFileLock::~TFileLock() {
    // Closing the descriptor releases the lock.
    close(Fd);
}

#include "platform/files/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/core/Translation.h"

namespace {

// Another copy holds the lock only for one read-modify-write of a small file.
constexpr std::chrono::milliseconds RetryPause(10);

}  // namespace

TFileLock::TFileLock(const std::string& path, std::chrono::milliseconds patience) {
    // A link planted at the lock's place is never followed (it could make the
    // program create or lock a file elsewhere), nor is anything but a file used.
    Fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (Fd < 0) {
        throw std::system_error(errno, std::generic_category(), TrFormat("cannot open the lock file {0}", path));
    }
    struct stat info {};
    if (fstat(Fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(Fd);
        throw std::system_error(EINVAL, std::generic_category(), TrFormat("the lock file {0} is not a file", path));
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (flock(Fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(RetryPause);
            continue;
        }
        close(Fd);
        throw std::system_error(error == EWOULDBLOCK ? ETIMEDOUT : error, std::generic_category(),
                                TrFormat("cannot lock {0}", path));
    }
}

TFileLock::~TFileLock() {
    // Closing the descriptor releases the lock.
    close(Fd);
}

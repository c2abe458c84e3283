/*
 * Owns one POSIX descriptor, opened only on a regular file or a directory and closed when the
 * object is destroyed or overwritten by a move. Every operation reports failure as EArchiveError
 * carrying the system's error text and the file's name. SyncAll flushes many files spread over up
 * to SyncThreads threads, and SyncFolder flushes a directory so that the names in it are on the
 * disk.
 */
#include "archive/SystemFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

#include "archive/ArchiveError.h"
#include "platform/core/Translation.h"

// The message is the system's text for the errno value.
EArchiveError EArchiveError::FromErrno(int code, std::string path) {
    return EArchiveError(std::strerror(code), std::move(path));
}

TSystemFile::TSystemFile(const std::string& path, int flags, int mode) : Name(path) {
    // O_NONBLOCK: opening a FIFO found in the file's place must not wait for
    // a reader (it then fails or is refused below); a regular file ignores it.
    do {
        // O_CLOEXEC keeps the descriptor from child processes; an open interrupted by a signal is
        // tried again.
        Fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
    } while (Fd < 0 && errno == EINTR);
    if (Fd < 0) {
        // ENXIO: a FIFO without a reader, or a device or socket with nothing behind it.
        throw errno == ENXIO ? EArchiveError(Tr(NotRegularText), path) : EArchiveError::FromErrno(errno, path);
    }
    struct stat status {};
    if (::fstat(Fd, &status) != 0) {
        // errno is saved before close, which may change it.
        const int error = errno;
        ::close(std::exchange(Fd, -1));
        throw EArchiveError::FromErrno(error, path);
    }
    // Directories are accepted so that SyncFolder can open one; FIFOs, devices and sockets are
    // refused.
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        ::close(std::exchange(Fd, -1));
        throw EArchiveError(Tr(NotRegularText), path);
    }
    ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
}

TSystemFile::~TSystemFile() {
    if (Fd >= 0) {
        ::close(Fd);
    }
}

// The moved-from object holds -1, so its destructor closes nothing.
TSystemFile::TSystemFile(TSystemFile&& other) noexcept : Fd(std::exchange(other.Fd, -1)), Name(std::move(other.Name)) {}

TSystemFile& TSystemFile::operator=(TSystemFile&& other) noexcept {
    // Without this check a self-move would close the descriptor it then keeps.
    if (this != &other) {
        if (Fd >= 0) {
            ::close(Fd);
        }
        Fd = std::exchange(other.Fd, -1);
        Name = std::move(other.Name);
    }
    return *this;
}

void TSystemFile::WriteAll(std::string_view data) {
    while (!data.empty()) {
        // A short write is continued: of 100 bytes, if 60 are written, the next call writes the
        // remaining 40.
        const ssize_t written = ::write(Fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw EArchiveError::FromErrno(errno, Name);
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
}

void TSystemFile::Sync() {
    if (::fsync(Fd) != 0) {
        throw EArchiveError::FromErrno(errno, Name);
    }
}

long long TSystemFile::Size() const {
    struct stat status {};
    // The size is taken from the open descriptor, not the path.
    if (::fstat(Fd, &status) != 0) {
        throw EArchiveError::FromErrno(errno, Name);
    }
    return status.st_size;
}

void TSystemFile::Truncate(long long size) {
    if (::ftruncate(Fd, size) != 0) {
        throw EArchiveError::FromErrno(errno, Name);
    }
}

void TSystemFile::Close() {
    if (Fd < 0) {
        return;
    }
    // Fd is cleared before closing, so even after a failed close the destructor does not close it
    // again; EINTR is not reported.
    const int fd = std::exchange(Fd, -1);
    if (::close(fd) != 0 && errno != EINTR) {
        throw EArchiveError::FromErrno(errno, Name);
    }
}

void TSystemFile::SyncAll(const std::vector<std::string>& paths) {
    // Paths are dealt out in turn: with four threads and ten paths, thread 0 syncs 0, 4 and 8,
    // thread 1 syncs 1, 5 and 9, thread 2 syncs 2 and 6, thread 3 syncs 3 and 7.
    const size_t threads = std::min(SyncThreads, paths.size());
    // No paths, one path, or a single thread: synced here without starting threads.
    if (threads <= 1) {
        for (const std::string& path : paths) {
            TSystemFile(path, O_RDONLY).Sync();
        }
        return;
    }
    std::vector<std::exception_ptr> errors(threads);
    std::vector<std::thread> workers;
    for (size_t t = 0; t < threads; ++t) {
        workers.emplace_back([&paths, &errors, threads, t] {
            try {
                for (size_t i = t; i < paths.size(); i += threads) {
                    TSystemFile(paths[i], O_RDONLY).Sync();
                }
            } catch (...) {
                // Each worker stops at its first failure and stores it in its own slot, so no two
                // threads write the same element.
                errors[t] = std::current_exception();
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // Raised only after every thread has joined; the failure of the lowest-numbered thread is the
    // one raised and the others are lost.
    for (const std::exception_ptr& error : errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
}

void TSystemFile::SyncFolder(const std::string& folder) {
    // O_DIRECTORY refuses anything but a directory; its fsync makes new and renamed entries
    // durable.
    TSystemFile dir(folder, O_RDONLY | O_DIRECTORY);
    dir.Sync();
}

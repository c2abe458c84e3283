#include "archive/MboxArchive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "archive/ArchiveError.h"
#include "platform/core/Translation.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto LockRetry = std::chrono::milliseconds(50);

bool FcntlLock(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return ::fcntl(fd, F_SETLK, &lock) == 0;
}

// A dot-lock left by a process that is gone (a killed run): it names a
// process id that no longer exists, or it is older than StaleAfter.
bool IsStale(const std::string& dotLock) {
    constexpr auto StaleAfter = std::chrono::minutes(10);
    std::error_code error;
    const auto written = std::filesystem::last_write_time(dotLock, error);
    if (!error && std::filesystem::file_time_type::clock::now() - written > StaleAfter) {
        return true;
    }
    char text[32] = {};
    // O_NONBLOCK: a FIFO put there must not hold the run.
    const int fd = ::open(dotLock.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) {
        return false;
    }
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return pid > 0 && end != text && (*end == '\n' || *end == '\0') && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
           errno == ESRCH;
}

// Takes the dot-lock as mail programs do: the process id is written to a
// file of its own first and only then linked to the lock's name, so the lock
// never exists without the id in it (a run killed between creating the lock
// and writing to it would otherwise leave an empty lock that looks alive).
// False when another holds the lock.
bool TakeDotLock(const std::string& dotLock) {
    const std::string pid = std::to_string(::getpid());
    const std::string own = dotLock + "." + pid;
    {
        const int fd = ::open(own.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd < 0) {
            throw EArchiveError::FromErrno(errno, own);
        }
        const std::string text = pid + "\n";
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        const int error = errno;
        ::close(fd);
        if (!written) {
            ::unlink(own.c_str());
            throw EArchiveError::FromErrno(error == 0 ? EIO : error, own);
        }
    }
    const bool linked = ::link(own.c_str(), dotLock.c_str()) == 0;
    const int error = errno;
    ::unlink(own.c_str());
    if (!linked && error != EEXIST) {
        throw EArchiveError::FromErrno(error, dotLock);
    }
    return linked;
}

}  // namespace

TMboxArchive::TMboxArchive(std::string file, TArchiveAccount account)
    : TMessageArchive(std::move(account)), FilePath(std::move(file)) {
    // Made now, so that a folder that cannot take it fails before any mail
    // is read.
    TSystemFile(FilePath, O_WRONLY | O_CREAT | O_APPEND, 0600).Close();
    OpenIndex(FilePath + ".purlox-index");
}

TMboxArchive::~TMboxArchive() {
    Abort();
}

std::string TMboxArchive::SeparatorLine(long long unixTime) {
    const std::time_t time = static_cast<std::time_t>(unixTime);
    std::tm utc{};
    ::gmtime_r(&time, &utc);
    char date[64] = {};
    std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &utc);
    return std::string("From MAILER-DAEMON ") + date;
}

bool TMboxArchive::NeedsQuoting(std::string_view line) {
    const size_t marks = line.find_first_not_of('>');
    return marks != std::string_view::npos && line.substr(marks).starts_with("From ");
}

void TMboxArchive::Lock() {
    const std::string dotLock = FilePath + ".lock";
    const auto giveUp = Clock::now() + std::chrono::milliseconds(LockWaitMs);
    for (;;) {
        if (TakeDotLock(dotLock)) {
            DotLocked = true;
            break;
        }
        if (IsStale(dotLock)) {
            ::unlink(dotLock.c_str());
            continue;
        }
        if (WasInterrupted()) {
            throw EArchiveError(Tr(InterruptedText), dotLock);
        }
        if (Clock::now() >= giveUp) {
            throw EArchiveError(Tr("The mailbox is locked by another program"), dotLock);
        }
        std::this_thread::sleep_for(LockRetry);
    }
    while (!FcntlLock(File.Handle(), F_WRLCK)) {
        if (errno != EACCES && errno != EAGAIN) {
            const int error = errno;
            Unlock();
            throw EArchiveError::FromErrno(error, FilePath);
        }
        if (WasInterrupted()) {
            Unlock();
            throw EArchiveError(Tr(InterruptedText), FilePath);
        }
        if (Clock::now() >= giveUp) {
            Unlock();
            throw EArchiveError(Tr("The mailbox is locked by another program"), FilePath);
        }
        std::this_thread::sleep_for(LockRetry);
    }
}

void TMboxArchive::Unlock() noexcept {
    if (File.IsOpen()) {
        FcntlLock(File.Handle(), F_UNLCK);
    }
    if (DotLocked) {
        ::unlink((FilePath + ".lock").c_str());
        DotLocked = false;
    }
}

std::string TMboxArchive::OpenMessage() {
    File = TSystemFile(FilePath, O_RDWR | O_CREAT | O_APPEND, 0600);
    Lock();
    try {
        Start = File.Size();
        Block.clear();
        // A blank line must come before the "From " line.
        if (Start > 0) {
            char tail[2] = {};
            const off_t from = Start >= 2 ? Start - 2 : 0;
            const ssize_t got = ::pread(File.Handle(), tail, static_cast<size_t>(Start - from), from);
            const std::string_view end(tail, got > 0 ? static_cast<size_t>(got) : 0);
            Block = end.ends_with("\n\n") ? "" : end.ends_with("\n") ? "\n" : "\n\n";
        }
        FromLine = Start + static_cast<long long>(Block.size());
        Block += SeparatorLine(std::time(nullptr)) + "\n";
    } catch (...) {
        Unlock();
        File = TSystemFile();
        throw;
    }
    return std::to_string(Start);
}

void TMboxArchive::WriteLine(std::string_view line) {
    if (Block.size() + line.size() + 2 > BlockOctets) {
        Flush();
    }
    if (NeedsQuoting(line)) {
        Block.push_back('>');
    }
    if (line.size() + 1 > BlockOctets) {
        File.WriteAll(Block);
        Block.clear();
        File.WriteAll(line);
        File.WriteAll("\n");
        return;
    }
    Block.append(line).push_back('\n');
}

void TMboxArchive::Flush() {
    File.WriteAll(Block);
    Block.clear();
}

std::string TMboxArchive::FinishMessage() {
    Block.push_back('\n');
    Flush();
    const long long end = File.Size();
    Unlock();
    File.Close();
    Start = -1;
    return std::to_string(FromLine) + "+" + std::to_string(end - FromLine);
}

void TMboxArchive::FlushMessages() {
    TSystemFile(FilePath, O_RDONLY).Sync();
}

void TMboxArchive::DiscardMessage() noexcept {
    Block.clear();
    if (File.IsOpen() && Start >= 0) {
        // Under the locks still: nobody has appended after this message.
        if (::ftruncate(File.Handle(), Start) == 0) {
            ::fsync(File.Handle());
        }
    }
    Unlock();
    File = TSystemFile();
    Start = -1;
}

size_t TMboxArchive::SeparatorsFrom(long long offset) {
    // Streamed, so that a large tail is never read whole.
    std::string window;
    char buffer[64 * 1024];
    long long at = offset;
    bool seenFirst = false;
    size_t count = 0;
    for (;;) {
        const ssize_t got = ::pread(File.Handle(), buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw EArchiveError::FromErrno(errno, FilePath);
        }
        if (got == 0) {
            return count;
        }
        at += got;
        window.append(buffer, static_cast<size_t>(got));
        size_t from = 0;
        if (!seenFirst) {
            const size_t first = window.find("From ");
            if (first == std::string::npos) {
                continue;
            }
            seenFirst = true;
            count = 1;
            from = first + 5;
        }
        for (size_t found = window.find("\nFrom ", from); found != std::string::npos;
             found = window.find("\nFrom ", found + 6)) {
            ++count;
        }
        window.erase(0, window.size() > 5 ? window.size() - 5 : 0);
    }
}

std::vector<bool> TMboxArchive::SettleUnfinished(const std::vector<TUnfinishedCopy>& copies) {
    const std::vector<bool> none(copies.size(), false);
    long long offset = -1;
    try {
        offset = std::stoll(copies.front().Locator);
    } catch (const std::exception&) {
        return none;
    }
    File = TSystemFile(FilePath, O_RDWR | O_CREAT | O_APPEND, 0600);
    Lock();
    try {
        if (File.Size() > offset && offset >= 0 && SeparatorsFrom(offset) <= copies.size()) {
            File.Truncate(offset);
            File.Sync();
        }
    } catch (...) {
        Unlock();
        File = TSystemFile();
        throw;
    }
    Unlock();
    File = TSystemFile();
    return none;
}

bool TMboxArchive::CopyExists(const std::string& where) {
    long long offset = -1;
    long long length = -1;
    try {
        const size_t plus = where.find('+');
        if (plus == std::string::npos) {
            return false;
        }
        offset = std::stoll(where.substr(0, plus));
        length = std::stoll(where.substr(plus + 1));
    } catch (const std::exception&) {
        return false;
    }
    if (offset < 0 || length <= 0) {
        return false;
    }
    // A file that cannot be read now holds no copy to count on: the message
    // is saved again, which fails in its turn if the file is truly gone.
    TSystemFile file;
    long long size = 0;
    try {
        file = TSystemFile(FilePath, O_RDONLY);
        size = file.Size();
    } catch (const EArchiveError&) {
        return false;
    }
    if (size < offset + length) {
        return false;
    }
    // The range must still begin a message and end where the next one
    // begins (or the file ends): a reader that removed a message before it
    // moved everything after.
    const auto bytesAt = [&file](long long at, size_t count) {
        std::string bytes(count, '\0');
        ssize_t got = -1;
        do {
            got = ::pread(file.Handle(), bytes.data(), count, at);
        } while (got < 0 && errno == EINTR);
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return bytes;
    };
    if (bytesAt(offset, 5) != "From ") {
        return false;
    }
    const std::string after = bytesAt(offset + length, 6);
    return after.empty() || after.starts_with("From ") || after == "\nFrom ";
}

/*
 * Replaces a file by writing a temporary beside it, flushing it and renaming it over the target,
 * so the target holds either the old or the new content. TTemporaryFile deletes the temporary
 * unless the rename took it. Reads come plain, or limited to regular files of bounded size.
 * FinalTarget follows symbolic links to where they end, and RemoveLeftovers deletes older
 * temporaries of a target.
 */
#include "platform/files/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/core/Translation.h"
#include "platform/files/FileDescriptor.h"

namespace {

[[noreturn]] void ThrowErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

std::string FolderOf(const std::string& path) {
    // A name without a slash is in the current folder; "/x" keeps "/" rather than becoming an
    // empty path.
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void WriteAll(int fd, std::string_view content, const std::string& path) {
    while (!content.empty()) {
        // write may take only part of the content; the loop goes on with what is left, and EINTR
        // retries.
        ssize_t written = write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(TrFormat("cannot write {0}", path));
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Makes the rename itself durable; a failure here is ignored, as the content is already in place.
void SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

constexpr const char* TemporaryRandom = "XXXXXX";
constexpr std::size_t TemporaryRandomLength = 6;
constexpr int MostLinksFollowed = 40;

std::string TemporaryPrefix(const std::string& target) {
    // The dot hides the temporary, and the target's name lets RemoveLeftovers match only this
    // target's files: "/a/b.json" gives temporaries such as ".b.json.Ab12Cd".
    return "." + NameOf(target) + ".";
}

// What mkostemp puts in place of the X's.
bool IsTemporaryName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + TemporaryRandomLength || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        char c = name[i];
        bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric) {
            return false;
        }
    }
    return true;
}

bool Earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Removes the temporary file unless the rename took it over.
class TTemporaryFile {
public:
    explicit TTemporaryFile(const std::string& target) {
        Name = FolderOf(target) + "/" + TemporaryPrefix(target) + TemporaryRandom;
        std::vector<char> buffer(Name.begin(), Name.end());
        buffer.push_back('\0');
        Fd = mkostemp(buffer.data(), O_CLOEXEC);
        if (Fd < 0) {
            ThrowErrno(TrFormat("cannot create a file beside {0}", target));
        }
        // Copied back: mkostemp fills in the X's in the buffer, and the destructor must unlink the
        // file actually made.
        Name = buffer.data();
    }
    ~TTemporaryFile() {
        if (Fd >= 0) {
            close(Fd);
        }
        // After the rename the name belongs to the target, so unlinking it would delete the new
        // file.
        if (!Renamed) {
            unlink(Name.c_str());
        }
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    void CloseChecked() {
        // Fd is cleared first, so the destructor never closes it again, even when this close fails
        // and throws.
        int fd = Fd;
        Fd = -1;
        if (close(fd) != 0) {
            ThrowErrno(TrFormat("cannot write {0}", Name));
        }
    }

    std::string Name;
    int Fd = -1;
    bool Renamed = false;
};

}  // namespace

void TAtomicFile::Replace(const std::string& path, std::string_view content, mode_t mode) {
    TTemporaryFile temporary(path);
    // mkostemp creates the file 0600; fchmod sets the wanted mode before any content is written,
    // and the umask does not apply to it.
    if (fchmod(temporary.Fd, mode) != 0) {
        ThrowErrno(TrFormat("cannot set the mode of {0}", temporary.Name));
    }
    WriteAll(temporary.Fd, content, temporary.Name);
    // Flushed before the rename, so a crash cannot leave the target name on partial content.
    if (fsync(temporary.Fd) != 0) {
        ThrowErrno(TrFormat("cannot flush {0}", temporary.Name));
    }
    temporary.CloseChecked();
    if (rename(temporary.Name.c_str(), path.c_str()) != 0) {
        ThrowErrno(TrFormat("cannot replace {0}", path));
    }
    temporary.Renamed = true;
    SyncFolder(FolderOf(path));
}

std::string TAtomicFile::Read(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ThrowErrno(TrFormat("cannot open {0}", path));
    }
    std::string content;
    char buffer[8192];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Saved first, as close may change errno.
            int error = errno;
            close(fd);
            throw std::system_error(error, std::generic_category(), TrFormat("cannot read {0}", path));
        }
        if (got == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return content;
}

std::string TAtomicFile::ReadRegular(const std::string& path, std::size_t limit) {
    // O_NONBLOCK: opening a pipe with no writer (or some devices) would wait for ever.
    TFileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.IsOpen()) {
        ThrowErrno(TrFormat("cannot open {0}", path));
    }
    struct stat info {};
    if (fstat(file.Value(), &info) != 0) {
        ThrowErrno(TrFormat("cannot examine {0}", path));
    }
    // Checked on the open descriptor, not the path, so the file cannot be swapped between check
    // and read.
    if (S_ISDIR(info.st_mode)) {
        throw std::system_error(EISDIR, std::generic_category(), TrFormat("{0} is a folder", path));
    }
    if (!S_ISREG(info.st_mode)) {
        throw std::system_error(EINVAL, std::generic_category(), TrFormat("{0} is not a regular file", path));
    }
    if (static_cast<std::uint64_t>(info.st_size) > limit) {
        throw std::system_error(EFBIG, std::generic_category(), TrFormat("{0} is too large", path));
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = read(file.Value(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(TrFormat("cannot read {0}", path));
        }
        if (got == 0) {
            return content;
        }
        // The file may grow while it is read.
        if (content.size() + static_cast<std::size_t>(got) > limit) {
            throw std::system_error(EFBIG, std::generic_category(), TrFormat("{0} is too large", path));
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string TAtomicFile::FinalTarget(const std::string& path) {
    std::string current = path;
    // Up to MostLinksFollowed + 1 lookups; a retry after a changed link uses a hop too.
    for (int hop = 0; hop <= MostLinksFollowed; ++hop) {
        struct stat info {};
        // A missing path or one that is not a link ends the walk and comes back as it stands.
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        // st_size is the target's length, falling back to 255 when it is 0; a result that fills
        // the buffer may be cut.
        std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 2);
        ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length < 0) {
            ThrowErrno(TrFormat("cannot follow the link {0}", current));
        }
        if (static_cast<std::size_t>(length) >= target.size()) {
            // Changed while it was read: look again.
            continue;
        }
        std::string next(target.data(), static_cast<std::size_t>(length));
        // A relative target is taken from the link's own folder, not the current one.
        current = !next.empty() && next[0] == '/' ? next : FolderOf(current) + "/" + next;
    }
    throw std::system_error(ELOOP, std::generic_category(), TrFormat("cannot follow the links of {0}", path));
}

int TAtomicFile::RemoveLeftovers(const std::string& path, const timespec& before) {
    const std::string prefix = TemporaryPrefix(path);
    TFileDescriptor folderFd(open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.IsOpen()) {
        return 0;
    }
    // fdopendir owns the descriptor it gets, so a duplicate goes to it and folderFd stays for
    // fstatat and unlinkat.
    int duplicate = dup(folderFd.Value());
    std::unique_ptr<DIR, int (*)(DIR*)> folder(duplicate < 0 ? nullptr : fdopendir(duplicate), closedir);
    if (!folder) {
        if (duplicate >= 0) {
            close(duplicate);
        }
        return 0;
    }
    int removed = 0;
    while (dirent* entry = readdir(folder.get())) {
        std::string name = entry->d_name;
        struct stat info {};
        if (!IsTemporaryName(name, prefix) ||
            fstatat(folderFd.Value(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        // Only this user's regular files modified before `before` go, so a newer temporary still
        // being written stays; AT_SYMLINK_NOFOLLOW keeps links out.
        if (S_ISREG(info.st_mode) && info.st_uid == geteuid() && Earlier(info.st_mtim, before) &&
            unlinkat(folderFd.Value(), name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    return removed;
}

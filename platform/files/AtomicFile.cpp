#include "platform/files/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace {

[[noreturn]] void ThrowErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

std::string FolderOf(const std::string& path) {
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
        ssize_t written = write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno("cannot write " + path);
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
}

void SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Removes the temporary file unless the rename took it over.
class TTemporaryFile {
public:
    explicit TTemporaryFile(const std::string& target) {
        Name = FolderOf(target) + "/." + NameOf(target) + ".XXXXXX";
        std::vector<char> buffer(Name.begin(), Name.end());
        buffer.push_back('\0');
        Fd = mkostemp(buffer.data(), O_CLOEXEC);
        if (Fd < 0) {
            ThrowErrno("cannot create a file beside " + target);
        }
        Name = buffer.data();
    }
    ~TTemporaryFile() {
        if (Fd >= 0) {
            close(Fd);
        }
        if (!Renamed) {
            unlink(Name.c_str());
        }
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    void CloseChecked() {
        int fd = Fd;
        Fd = -1;
        if (close(fd) != 0) {
            ThrowErrno("cannot write " + Name);
        }
    }

    std::string Name;
    int Fd = -1;
    bool Renamed = false;
};

}  // namespace

void TAtomicFile::Replace(const std::string& path, std::string_view content, mode_t mode) {
    TTemporaryFile temporary(path);
    if (fchmod(temporary.Fd, mode) != 0) {
        ThrowErrno("cannot set the mode of " + temporary.Name);
    }
    WriteAll(temporary.Fd, content, temporary.Name);
    if (fsync(temporary.Fd) != 0) {
        ThrowErrno("cannot flush " + temporary.Name);
    }
    temporary.CloseChecked();
    if (rename(temporary.Name.c_str(), path.c_str()) != 0) {
        ThrowErrno("cannot replace " + path);
    }
    temporary.Renamed = true;
    SyncFolder(FolderOf(path));
}

std::string TAtomicFile::Read(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ThrowErrno("cannot open " + path);
    }
    std::string content;
    char buffer[8192];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            int error = errno;
            close(fd);
            throw std::system_error(error, std::generic_category(), "cannot read " + path);
        }
        if (got == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return content;
}

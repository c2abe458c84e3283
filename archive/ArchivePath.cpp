/*
 * Sorts an archive's path into a TArchivePathKind using lstat and stat alone. It opens the file
 * only when it is regular and not empty, so a FIFO or a device is never opened.
 */
#include "archive/ArchivePath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "archive/ArchiveError.h"
#include "archive/SystemFile.h"
#include "platform/core/Translation.h"

namespace {

// The text a link points to, as it stands in the link.
std::string LinkTarget(const std::string& path) {
    char buffer[4096];
    // readlink does not end its text with a null, so the length it returns bounds the string. A
    // failure gives an empty target.
    const ssize_t got = ::readlink(path.c_str(), buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

// The first bytes of a regular file start a "From " line.
bool StartsLikeMbox(const std::string& path) {
    const TSystemFile file(path, O_RDONLY);
    char start[5] = {};
    ssize_t got = -1;
    do {
        // Reads five bytes at offset 0 and retries on EINTR. A shorter file cannot match.
        got = ::pread(file.Handle(), start, sizeof start, 0);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof start) && std::string_view(start, sizeof start) == "From ";
}

}  // namespace

TArchivePathKind TArchivePath::Examine(const std::string& path) {
    struct stat link {};
    // lstat fails only when nothing, not even a link, is there.
    if (::lstat(path.c_str(), &link) != 0) {
        return TArchivePathKind::Missing;
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (S_ISLNK(link.st_mode) && (errno == ENOENT || errno == ENOTDIR)) {
            throw EArchiveError(TrFormat("it is a link to \"{0}\", which does not exist", LinkTarget(path)), path);
        }
        // Other stat failures, such as missing permission, come back as Missing for the archive's
        // own opening to report.
        return TArchivePathKind::Missing;
    }
    if (S_ISDIR(status.st_mode)) {
        return TArchivePathKind::Folder;
    }
    // This check comes before StartsLikeMbox, and it is what keeps a non-regular file from being
    // opened.
    if (!S_ISREG(status.st_mode)) {
        throw EArchiveError(Tr(TSystemFile::NotRegularText), path);
    }
    if (status.st_size == 0) {
        return TArchivePathKind::EmptyFile;
    }
    return StartsLikeMbox(path) ? TArchivePathKind::Mbox : TArchivePathKind::OtherFile;
}

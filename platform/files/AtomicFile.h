#pragma once

#include <sys/types.h>
#include <time.h>

#include <string>
#include <string_view>

// Replaces a file's content in one step, so that a reader or a crash sees
// either the old file whole or the new one whole, never a torn one: the new
// content goes to a temporary file in the same folder, is flushed to the disk,
// and is renamed over the old file. Throws std::system_error when any step
// fails; the old file is then untouched and the temporary file removed.
class TAtomicFile {
public:
    static void Replace(const std::string& path, std::string_view content, mode_t mode);

    // The whole content of a file. Throws std::system_error (ENOENT when missing).
    static std::string Read(const std::string& path);

    // The whole content of a regular file of at most `limit` bytes, after
    // following links. Nothing else is ever read: the file is opened without
    // waiting (a pipe with no writer, a device) and checked before any read.
    // Throws std::system_error: ENOENT when missing, EISDIR for a folder,
    // EINVAL for any other kind of file (pipe, device, socket), EFBIG when
    // larger than the limit, and the system's error when it cannot be opened.
    static std::string ReadRegular(const std::string& path, std::size_t limit);

    // The file a path ends at once its links are followed (the path itself
    // when it is no link; a link's target need not exist yet). Replacing this
    // keeps a link the user made and changes the file it points to. Throws
    // std::system_error (ELOOP) for a chain of more than 40 links.
    static std::string FinalTarget(const std::string& path);

    // Removes what Replace(path) left behind when its process was killed part-way:
    // its temporary files beside the path last changed before `before`. Only
    // the caller's own regular files are removed. To be called under the lock
    // that every writer of the path holds, so that none of them is a live
    // writer's. Never throws; answers how many files went.
    static int RemoveLeftovers(const std::string& path, const timespec& before);
};

#pragma once

#include <sys/types.h>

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
};

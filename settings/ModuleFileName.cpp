/*
 * Finds the running program's path by reading the /proc/self/exe link into ever larger buffers.
 */
#include "settings/ModuleFileName.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

std::string GetModuleFileName() {
    // readlink does not say how long the path is: grow until it fits.
    for (std::size_t size = 256; size <= 65536; size *= 2) {
        std::vector<char> buffer(size);
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            throw std::system_error(errno, std::generic_category(), "cannot read /proc/self/exe");
        }
        // A result that fills the buffer may be cut short: a 300-byte path fills 256 and is kept
        // only at 512.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
    }
    // Paths over 65536 bytes are given up as too long.
    throw std::system_error(ENAMETOOLONG, std::generic_category(), "cannot read /proc/self/exe");
}

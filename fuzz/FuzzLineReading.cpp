// Reading lines from a connection, through a real socket pair: the first
// input byte picks the line-length bound, the rest is what the peer sends
// before it closes. Every line read is the next stretch of the stream up to
// LF (a CR before it not included), none is longer than the bound, and the
// reading ends with the connection's own exception, never a crash.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/IdException.h"
#include "net/IdTCPConnection.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool SendAllAndClose(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return close(fd) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static const std::size_t bounds[] = {1, 8, 64, 65536};
    const std::size_t bound = bounds[data[0] % 4];
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    int pair[2];
    // The default socket buffers hold far more than libFuzzer's inputs.
    Require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
    Require(SendAllAndClose(pair[1], stream));

    TIdTCPConnection connection;
    connection.SocketHandle.OsHandle = pair[0];
    connection.SocketHandle.IsAllocated = true;
    connection.MaxLineLength = bound;
    connection.ReadTimeout = 1000;
    std::size_t position = 0;
    try {
        for (std::size_t reads = 0; reads <= stream.size() + 1; ++reads) {
            const std::string line = connection.ReadLine();
            if (connection.ReadLineTimedOut) {
                // A close that leaves a part line in the buffer comes back once
                // as an empty read; the next read reports the close.
                Require(line.empty() && stream.find('\n', position) == std::string_view::npos);
                continue;
            }
            Require(line.size() <= bound);
            Require(stream.substr(position, line.size()) == line);
            position += line.size();
            if (position < stream.size() && stream[position] == '\r') {
                ++position;
            }
            Require(position < stream.size() && stream[position] == '\n');
            ++position;
        }
        Require(false);
    } catch (const EIdConnClosedGracefully&) {
        // Everything up to the last LF was read as lines; what is left has none.
        Require(stream.find('\n', position) == std::string_view::npos);
    } catch (const EIdMaxLineLengthExceeded&) {
        Require(bound < 65536 || stream.size() > bound);
    }
    return 0;
}

// Reading lines from a connection, through a real socket pair: the first
// input byte picks the line-length bound, the rest is what the peer sends
// before it closes. Every line read is the next stretch of the stream up to
// LF (a CR before it not included), none is longer than the bound, and the
// reading ends with the connection's own exception, never a crash: the close
// at once when the stream ends, also part-way through a line. Read again in
// parts (ReadLinePartBy, as a header line of any length is read), the same
// stream gives the same lines, in parts no longer than asked for, and no
// line is too long.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/SocketPairStack.h"
#include "net/IdException.h"
#include "net/IdTCPClient.h"

namespace {

// Aborts, naming the line of the check that failed.
void Require(bool condition, int line = __builtin_LINE()) {
    if (!condition) {
        std::fprintf(stderr, "check failed at %s:%d\n", __FILE__, line);
        std::abort();
    }
}

// The line layer opened up for the reader.
class TLineReader : public TIdTCPClient {
public:
    using TIdTCPClient::TIdTCPClient;
    using TIdTCPConnection::ReadLine;
    using TIdTCPConnection::ReadLineTimedOut;
};

// Where the stream goes on after `line`, read at `position`: the line is the
// stream's next stretch, and after it come a CR (at most one) and the LF.
std::size_t AfterLine(std::string_view stream, std::size_t position, const std::string& line) {
    Require(stream.substr(position, line.size()) == line);
    position += line.size();
    if (position < stream.size() && stream[position] == '\r') {
        ++position;
    }
    Require(position < stream.size() && stream[position] == '\n');
    return position + 1;
}

void Connect(TLineReader& connection) {
    connection.Host = "127.0.0.1";
    connection.Port = 110;
    connection.Connect();
    connection.ReadTimeout = 1000;
}

void CheckParts(std::string_view stream, std::size_t most) {
    TSocketPairStack stack(stream);
    TLineReader connection(stack);
    Connect(connection);
    connection.MaxLineLength = 1;
    std::size_t position = 0;
    std::string line;
    try {
        // Every part takes at least one byte of the stream.
        for (std::size_t reads = 0; reads <= stream.size() + 1; ++reads) {
            const TIdTCPConnection::TLinePart part =
                connection.ReadLinePartBy(TIdTCPConnection::DeadlineAfter(1000), most);
            Require(part.Text.size() <= std::max<std::size_t>(most, 2));
            line += part.Text;
            Require(stream.substr(position, line.size()) == line);
            if (part.Ends) {
                position = AfterLine(stream, position, line);
                line.clear();
            }
        }
        Require(false);
    } catch (const EIdConnClosedGracefully&) {
        Require(stream.find('\n', position) == std::string_view::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static const std::size_t bounds[] = {1, 8, 64, 65536};
    const std::size_t bound = bounds[data[0] % 4];
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    TSocketPairStack stack(stream);
    TLineReader connection(stack);
    Connect(connection);
    connection.MaxLineLength = bound;
    std::size_t position = 0;
    try {
        for (std::size_t reads = 0; reads <= stream.size() + 1; ++reads) {
            const std::string line = connection.ReadLine();
            // Every byte is there before the first read: no wait can run out.
            Require(!connection.ReadLineTimedOut());
            Require(line.size() <= bound);
            position = AfterLine(stream, position, line);
        }
        Require(false);
    } catch (const EIdConnClosedGracefully&) {
        // Everything up to the last LF was read as lines; what is left has none.
        Require(stream.find('\n', position) == std::string_view::npos);
        Require(!connection.ReadLineTimedOut());
    } catch (const EIdMaxLineLengthExceeded&) {
        Require(bound < 65536 || stream.size() > bound);
    }
    CheckParts(stream, bound);
    return 0;
}

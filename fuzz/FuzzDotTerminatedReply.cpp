// The dot-terminated reader (CAPA's list) on any bytes, through a socket
// pair: the first input byte picks the cap on the lines kept and the line
// bound, the rest is the server's reply. The reader gives exactly the lines up
// to the first line holding a single "." (one leading "." of a stuffed line
// removed, the first `cap` of them), or ends with the close or the line bound.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/SocketPairStack.h"
#include "net/IdException.h"
#include "net/IdPOP3.h"

namespace {

// Aborts, naming the line of the check that failed.
void Require(bool condition, int line = __builtin_LINE()) {
    if (!condition) {
        std::fprintf(stderr, "check failed at %s:%d\n", __FILE__, line);
        std::abort();
    }
}

struct TExpected {
    std::vector<std::string> Lines;  // all lines before the end marker, unstuffed
    bool Ended = false;              // a "." line was found
    size_t Longest = 0;              // the longest line up to the marker (or the whole stream)
};

// What the reply says, worked out on the bytes alone.
TExpected Expect(std::string_view stream) {
    TExpected expected;
    size_t position = 0;
    while (position < stream.size()) {
        const size_t end = stream.find('\n', position);
        if (end == std::string_view::npos) {
            // A last part line counts as the shortest line it could still
            // become: a CR at its end may yet be followed by the LF.
            expected.Longest = std::max(expected.Longest, stream.size() - position - 1);
            return expected;
        }
        std::string line(stream.substr(position, end - position));
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        expected.Longest = std::max(expected.Longest, line.size());
        position = end + 1;
        if (line == ".") {
            expected.Ended = true;
            return expected;
        }
        if (line.starts_with("..")) {
            line.erase(0, 1);
        }
        expected.Lines.push_back(std::move(line));
    }
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static const size_t caps[] = {0, 1, 3, 1000};
    static const size_t bounds[] = {16, 65536};
    const size_t cap = caps[data[0] % 4];
    const size_t bound = bounds[(data[0] / 4) % 2];
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    const TExpected expected = Expect(stream);

    TSocketPairStack stack(stream);
    TIdPOP3 pop(stack);
    pop.Host = "127.0.0.1";
    pop.TIdTCPClient::Connect();
    pop.MaxLineLength = bound;
    try {
        const std::vector<std::string> lines = pop.ReadDotTerminatedReply(1000, cap);
        Require(expected.Ended && expected.Longest <= bound);
        const size_t kept = std::min(cap, expected.Lines.size());
        Require(lines == std::vector<std::string>(expected.Lines.begin(), expected.Lines.begin() + kept));
    } catch (const EIdConnClosedGracefully&) {
        Require(!expected.Ended && expected.Longest <= bound);
    } catch (const EIdMaxLineLengthExceeded&) {
        Require(expected.Longest > bound);
    }
    return 0;
}

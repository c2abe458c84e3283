// The emptying session (TMailboxSession, no TLS) against any server bytes over
// a loopback connection: the first input byte picks the operation, the
// pipelining window and the bounds, the rest is everything the server says
// before it closes. The session must end within its bounds, with no crash,
// report what it did truthfully, and never claim a removal that the server
// did not confirm with "+OK" to "Quit".

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/LoopbackFeeder.h"
#include "net/MailboxSession.h"
#include "platform/core/SysUtils.h"

namespace {

// Aborts, naming the line of the check that failed.
void Require(bool condition, int line = __builtin_LINE()) {
    if (!condition) {
        std::fprintf(stderr, "check failed at %s:%d\n", __FILE__, line);
        std::abort();
    }
}

// The client's lines; every byte must belong to a CR LF terminated line.
std::vector<std::string> LinesOf(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        const size_t end = bytes.find("\r\n");
        Require(end != std::string_view::npos);
        lines.emplace_back(bytes.substr(0, end));
        bytes.remove_prefix(end + 2);
    }
    return lines;
}

// The lines a session may send, in order: USER, PASS, STAT, CAPA, DELE 1..k
// (k at most `count`), Quit; any of them may be missing from where the
// session stopped on. Returns k.
int64_t CheckOrder(const std::vector<std::string>& lines, int64_t count, bool deletions) {
    size_t i = 0;
    for (const char* expected : {"USER alice", "PASS s3cret", "STAT", "CAPA"}) {
        if (i < lines.size() && lines[i] == expected) {
            ++i;
        }
    }
    int64_t deleted = 0;
    while (i < lines.size() && lines[i] == "DELE " + std::to_string(deleted + 1)) {
        Require(deletions);
        ++deleted;
        ++i;
    }
    Require(deleted <= std::max<int64_t>(count, 0));
    if (i < lines.size() && lines[i] == "Quit") {
        ++i;
    }
    Require(i == lines.size());
    return deleted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TLoopbackFeeder feeder;
    if (size == 0) {
        return 0;
    }
    const uint8_t options = data[0];
    static const int windows[] = {1, 4, 256, 0};

    TSessionSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = feeder.Port();
    settings.UserId = "alice";
    settings.Password = "s3cret";
    settings.ConnectTimeout = 1000;
    settings.ReadTimeout = 500;
    settings.QuitTimeout = 500;
    settings.PipelineWindow = windows[options & 3];
    settings.AllowPipelining = (options & 4) == 0;
    settings.MaxReplyLines = (options & 8) != 0 ? 3 : 1000;
    settings.MaxLineLength = (options & 16) != 0 ? 40 : 65536;
    // The feeder serves one connection per input.
    settings.CheckAgain = false;
    const bool countOnly = (options & 32) != 0;

    feeder.Serve(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    TMailboxSession session(settings);
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::string> sent;
    if (countOnly) {
        const TCountResult result = session.Count();
        sent = feeder.ClientBytes();
        Require(sent.has_value());
        Require(result.Size >= 0);
        Require(result.Ok() == result.Cause.empty());
        CheckOrder(LinesOf(*sent), 0, false);
    } else {
        const TEmptyResult result = session.Empty();
        sent = feeder.ClientBytes();
        Require(sent.has_value());
        const std::vector<std::string> lines = LinesOf(*sent);
        const int64_t deleted = CheckOrder(lines, result.Count, true);
        // Every reply counted belongs to a deletion that was sent.
        Require(result.Accepted >= 0 && result.Refused >= 0 && result.Accepted + result.Refused <= deleted);
        if (result.QuitConfirmed) {
            Require(!lines.empty() && lines.back() == "Quit");
            Require(SameText(std::string_view(result.QuitReply).substr(0, 3), "+OK"));
        }
        Require(result.Removed() == (result.QuitConfirmed ? result.Accepted : 0));
        Require(result.Remaining() >= 0);
        if (result.Failure == TSessionFailure::None) {
            Require(result.QuitConfirmed && result.Accepted + result.Refused == std::max<int64_t>(result.Count, 0));
        } else {
            Require(!result.Cause.empty());
        }
    }
    // Each bound is short and the server closes after its bytes.
    Require(std::chrono::steady_clock::now() - start < std::chrono::seconds(5));
    return 0;
}

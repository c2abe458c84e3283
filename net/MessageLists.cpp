/*
 * Turns the UIDL and LIST replies of a logged-in session into callbacks: each listing line is
 * parsed here and handed on as it arrives, and lines that name no message are dropped. Read()
 * queues the wanted commands into one TPop3Pipeline, which runs them in order. UidLine() and
 * SizeLine() share NumberAndRest() for the leading number.
 */
#include "net/MessageLists.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "net/Pop3Pipeline.h"

namespace {

// "<number> <rest>": the number (0 when unreadable) and where the rest starts.
std::pair<int64_t, std::string_view> NumberAndRest(std::string_view line) {
    int64_t number = 0;
    const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), number);
    // A line fails when no digits lead it, nothing follows the number, or something other than a
    // blank follows it: "3" and "3x y" both give 0.
    if (ec != std::errc() || ptr == line.data() || ptr == line.data() + line.size() || *ptr != ' ') {
        return {0, {}};
    }
    std::string_view rest(ptr, static_cast<size_t>(line.data() + line.size() - ptr));
    const size_t start = rest.find_first_not_of(' ');
    return {number, start == std::string_view::npos ? std::string_view() : rest.substr(start)};
}

}  // namespace

TMessageLists::TMessageLists(TPop3Client& pop, int readTimeout, bool pipelined)
    : Pop(pop), ReadTimeout(readTimeout), Pipelined(pipelined) {}

bool TMessageLists::Read(const TOnUid& onUid, const TOnSize& onSize, const std::function<bool()>& cancelled) {
    bool hasUids = false;
    std::vector<TPop3Pipeline::TCommand> commands;
    if (onUid) {
        // hasUids takes UIDL's status: a -ERR leaves it false, and no lines reach onUid.
        commands.push_back({"UIDL", "UIDL", TPop3Pipeline::TReplyKind::Lines, [&hasUids](bool ok) { hasUids = ok; },
                            [&onUid](std::string_view line) {
                                auto [number, uid] = UidLine(line);
                                if (number >= 1) {
                                    onUid(number, std::move(uid));
                                }
                            }});
    }
    if (onSize) {
        commands.push_back(
            {"LIST", "LIST", TPop3Pipeline::TReplyKind::Lines, nullptr, [&onSize](std::string_view line) {
                 const auto [number, size] = SizeLine(line);
                 if (number >= 1) {
                     onSize(number, size);
                 }
             }});
    }
    TPop3Pipeline pipeline(Pop, Pipelined, ReadTimeout);
    size_t next = 0;
    // Commands are added only while not cancelled. Each is added once it fits the pipeline,
    // counting two octets for the line end.
    pipeline.Run([&] { return !cancelled() && next < commands.size(); },
                 [&] {
                     while (next < commands.size() && pipeline.Fits(commands[next].Line.size() + 2)) {
                         pipeline.Add(std::move(commands[next++]));
                     }
                 });
    return hasUids;
}

std::pair<int64_t, std::string> TMessageLists::UidLine(std::string_view line) {
    const auto [number, uid] = NumberAndRest(line);
    // A unique id is 1 to 70 printable characters; anything after a blank is
    // not part of it.
    std::string id(uid.substr(0, std::min<size_t>(uid.find(' '), 70)));
    if (number < 1 || id.empty()) {
        return {0, std::string()};
    }
    return {number, std::move(id)};
}

std::pair<int64_t, int64_t> TMessageLists::SizeLine(std::string_view line) {
    const auto [number, rest] = NumberAndRest(line);
    int64_t size = 0;
    const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), size);
    // "4 1200" gives {4, 1200}; "4 x" or "4 -5" gives {0, 0}.
    if (number < 1 || ec != std::errc() || ptr == rest.data() || size < 0) {
        return {0, 0};
    }
    return {number, size};
}

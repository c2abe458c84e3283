#include "net/MailboxOverview.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "net/Pop3Client.h"

namespace {

constexpr auto ProgressInterval = std::chrono::milliseconds(50);

// "<number> <rest>": the number (0 when unreadable) and where the rest starts.
std::pair<int64_t, std::string_view> NumberAndRest(std::string_view line) {
    int64_t number = 0;
    const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), number);
    if (ec != std::errc() || ptr == line.data() || ptr == line.data() + line.size() || *ptr != ' ') {
        return {0, {}};
    }
    std::string_view rest(ptr, static_cast<size_t>(line.data() + line.size() - ptr));
    const size_t start = rest.find_first_not_of(' ');
    return {number, start == std::string_view::npos ? std::string_view() : rest.substr(start)};
}

std::string TopCommand(int64_t number) {
    return "TOP " + std::to_string(number) + " 0";
}

}  // namespace

TMailboxOverview::TMailboxOverview(TPop3Client& pop, int readTimeout, std::function<bool()> cancelled)
    : Pop(pop), ReadTimeout(readTimeout), Cancelled(std::move(cancelled)) {}

void TMailboxOverview::Read(int32_t count, bool pipelined, const TOverviewSink& sink, TOverviewResult& result) {
    Total = std::max<int32_t>(count, 0);
    Report(sink, 0, true);
    if (Total == 0) {
        return;
    }
    ReadLists(pipelined, result);
    ReadHeaders(pipelined, sink, result);
    Report(sink, result.Read, true);
}

void TMailboxOverview::ReadLists(bool pipelined, TOverviewResult& result) {
    if (Cancelled()) {
        return;
    }
    Pop.CheckNothingUnasked("UIDL");
    // Pipelined, both lists go out in one write and cost one round trip.
    Pop.SendCommands(pipelined ? std::vector<std::string>{"UIDL", "LIST"} : std::vector<std::string>{"UIDL"});
    if (Pop.ReadStatusReply("UIDL")) {
        result.HasUids = true;
        Pop.ReadDotTerminatedLines(ReadTimeout, [this](std::string_view line) { StoreUid(line); });
    }
    if (!pipelined) {
        if (Cancelled()) {
            return;
        }
        Pop.SendCommands({"LIST"});
    }
    if (Pop.ReadStatusReply("LIST")) {
        Pop.ReadDotTerminatedLines(ReadTimeout, [this](std::string_view line) { StoreSize(line); });
    }
}

std::pair<int64_t, std::string> TMailboxOverview::UidLine(std::string_view line) {
    const auto [number, uid] = NumberAndRest(line);
    // A unique id is 1 to 70 printable characters; anything after a blank is
    // not part of it.
    std::string id(uid.substr(0, std::min<size_t>(uid.find(' '), 70)));
    if (number < 1 || id.empty()) {
        return {0, std::string()};
    }
    return {number, std::move(id)};
}

std::pair<int64_t, int64_t> TMailboxOverview::SizeLine(std::string_view line) {
    const auto [number, rest] = NumberAndRest(line);
    int64_t size = 0;
    const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), size);
    if (number < 1 || ec != std::errc() || ptr == rest.data() || size < 0) {
        return {0, 0};
    }
    return {number, size};
}

void TMailboxOverview::StoreUid(std::string_view line) {
    auto [number, uid] = UidLine(line);
    if (number >= 1 && number <= Total) {
        Uids[number] = std::move(uid);
    }
}

void TMailboxOverview::StoreSize(std::string_view line) {
    const auto [number, size] = SizeLine(line);
    if (number >= 1 && number <= Total) {
        Sizes[number] = size;
    }
}

void TMailboxOverview::ReadHeaders(bool pipelined, const TOverviewSink& sink, TOverviewResult& result) {
    int64_t next = 1;
    // The octets of each command sent and not yet answered, oldest first.
    std::deque<size_t> inFlight;
    size_t octetsInFlight = 0;
    // Looked up again before each write: the system grows the buffer as the
    // connection speeds up.
    size_t budget = 0;
    for (;;) {
        // Topped up once half the budget is answered, so that each write
        // carries many commands; without pipelining one command at a time.
        if (!Cancelled() && next <= Total && (inFlight.empty() || (pipelined && octetsInFlight <= budget / 2))) {
            budget = pipelined ? Pop.SendBufferOctets() / 4 : 0;
            std::vector<std::string> batch;
            do {
                batch.push_back(TopCommand(next++));
                inFlight.push_back(batch.back().size() + 2);
                octetsInFlight += inFlight.back();
            } while (pipelined && next <= Total && octetsInFlight + TopCommand(next).size() + 2 <= budget);
            Pop.SendCommands(batch);
        }
        if (inFlight.empty()) {
            break;
        }
        TOverviewMessage message;
        message.Number = result.Read + 1;
        if (const auto uid = Uids.find(message.Number); uid != Uids.end()) {
            message.Uid = std::move(uid->second);
            Uids.erase(uid);
        }
        if (const auto size = Sizes.find(message.Number); size != Sizes.end()) {
            message.Size = size->second;
            Sizes.erase(size);
        }
        message.HeaderRead = Pop.ReadStatusReply(TopCommand(message.Number));
        if (message.HeaderRead) {
            message.HeaderCut = ReadHeaderText(Pop, ReadTimeout, message.HeaderText);
        } else {
            ++result.HeadersRefused;
        }
        octetsInFlight -= inFlight.front();
        inFlight.pop_front();
        ++result.Read;
        if (sink.OnMessage) {
            sink.OnMessage(std::move(message));
        }
        Report(sink, result.Read, false);
    }
}

bool TMailboxOverview::ReadHeaderText(TPop3Client& pop, int timeout, std::string& text) {
    // Past the bound the lines are still read, so that the next reply starts
    // where it should. Of what does not fit, only the blank line that ends a
    // header is no loss.
    bool cut = false;
    bool blankLeftOut = false;
    pop.ReadDotTerminatedLinesCut(timeout, MaxHeaderText, [&](std::string_view start, int64_t length) {
        if (blankLeftOut || text.size() + static_cast<size_t>(length) + 2 > MaxHeaderText) {
            cut = cut || length > 0 || blankLeftOut;
            blankLeftOut = length == 0;
        }
        if (text.size() < MaxHeaderText) {
            text.append(start).append("\r\n");
            text.resize(std::min(text.size(), MaxHeaderText));
        }
    });
    return cut;
}

std::string TMailboxOverview::RefusedTopSentence(int64_t refused, int64_t read) {
    if (refused <= 0) {
        return std::string();
    }
    if (refused >= read) {
        return "The server refused TOP: headers could not be read.";
    }
    return "The server refused TOP for " + std::to_string(refused) + " of " + std::to_string(read) +
           " messages: their headers could not be read.";
}

void TMailboxOverview::Report(const TOverviewSink& sink, int64_t read, bool always) {
    if (!sink.OnProgress) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!always && now - LastReport < ProgressInterval) {
        return;
    }
    LastReport = now;
    sink.OnProgress(read, Total);
}

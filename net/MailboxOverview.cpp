/*
 * Reads, for every message of a logged-in POP3 session, its number, unique id, size and header
 * text, and hands each one to a sink. Read clamps the count to Total and reports progress. It then
 * fills the Uids and Sizes maps from UIDL and LIST before any TOP is sent. ReadHeaders sends "TOP
 * n 0" for numbers 1 to Total through one pipeline, and each reply, oldest first, becomes one
 * message. That message takes its id and size out of the maps. Progress reports are spaced out
 * except the forced ones.
 */
#include "net/MailboxOverview.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "net/MessageLists.h"
#include "net/Pop3Client.h"
#include "net/Pop3Pipeline.h"
#include "platform/core/Translation.h"

namespace {

constexpr auto OverviewProgressInterval = std::chrono::milliseconds(50);

std::string TopCommand(int64_t number) {
    return "TOP " + std::to_string(number) + " 0";
}

}  // namespace

TMailboxOverview::TMailboxOverview(TPop3Client& pop, int readTimeout, std::function<bool()> cancelled)
    : Pop(pop), ReadTimeout(readTimeout), Cancelled(std::move(cancelled)) {}

void TMailboxOverview::Read(int32_t count, bool pipelined, const TOverviewSink& sink, TOverviewResult& result) {
    // A count of zero or below sends no command, and only the start report goes out, with total 0.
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
    // Only what the server listed for the messages STAT counted is kept, so
    // that a count it made up costs nothing.
    result.HasUids = TMessageLists(Pop, ReadTimeout, pipelined)
                         .Read(
                             [this](int64_t number, std::string uid) {
                                 if (number <= Total) {
                                     Uids[number] = std::move(uid);
                                 }
                             },
                             [this](int64_t number, int64_t size) {
                                 if (number <= Total) {
                                     Sizes[number] = size;
                                 }
                             },
                             Cancelled);
}

void TMailboxOverview::ReadHeaders(bool pipelined, const TOverviewSink& sink, TOverviewResult& result) {
    TPop3Pipeline pipeline(Pop, pipelined, ReadTimeout);
    int64_t next = 1;
    // One reference: small enough for std::function to hold without an
    // allocation per command.
    const auto read = [this, &sink, &result](bool ok) { ReadHeader(ok, sink, result); };
    // The filler stops at the first TOP that does not fit with its CR LF (for "TOP 12 0", 10
    // octets), leaving `next` there, so the next fill resumes with that number.
    pipeline.Run([&] { return !Cancelled() && next <= Total; },
                 [&] {
                     for (; next <= Total; ++next) {
                         const std::string top = TopCommand(next);
                         if (!pipeline.Fits(top.size() + 2)) {
                             break;
                         }
                         pipeline.Add({top, top, TPop3Pipeline::TReplyKind::Text,
                                       [&read](bool ok) { read(ok); }, nullptr});
                     }
                 });
}

void TMailboxOverview::ReadHeader(bool ok, const TOverviewSink& sink, TOverviewResult& result) {
    TOverviewMessage message;
    // The number comes from how many replies were read, which holds because TOPs go out in rising
    // order and replies come back in that order.
    message.Number = result.Read + 1;
    if (const auto uid = Uids.find(message.Number); uid != Uids.end()) {
        // Each entry is erased once used, so the maps shrink as the overview goes on.
        message.Uid = std::move(uid->second);
        Uids.erase(uid);
    }
    if (const auto size = Sizes.find(message.Number); size != Sizes.end()) {
        message.Size = size->second;
        Sizes.erase(size);
    }
    message.HeaderRead = ok;
    if (message.HeaderRead) {
        // Only a +OK reply is followed by header lines; after -ERR nothing more is read for it.
        message.HeaderCut = ReadHeaderText(Pop, ReadTimeout, message.HeaderText);
    } else {
        ++result.HeadersRefused;
    }
    ++result.Read;
    if (sink.OnMessage) {
        sink.OnMessage(std::move(message));
    }
    Report(sink, result.Read, false);
}

bool TMailboxOverview::ReadHeaderText(TPop3Client& pop, int timeout, std::string& text) {
    // Past the bound the lines are still read, so that the next reply starts
    // where it should. Of what does not fit, only the blank line that ends a
    // header is no loss.
    bool cut = false;
    bool blankLeftOut = false;
    pop.ReadDotTerminatedLinesCut(timeout, MaxHeaderText, [&](std::string_view start, int64_t length) {
        // Worked case: with 16383 octets held, a blank line needs 2 more and exceeds 16384, so it
        // is left out without marking a cut. Any line after it then marks the cut.
        if (blankLeftOut || text.size() + static_cast<size_t>(length) + 2 > MaxHeaderText) {
            cut = cut || length > 0 || blankLeftOut;
            blankLeftOut = length == 0;
        }
        if (text.size() < MaxHeaderText) {
            text.append(start).append("\r\n");
            // Append, then trim, keeps the text at most MaxHeaderText long, so the last line may
            // be partial or lose its CR LF.
            text.resize(std::min(text.size(), MaxHeaderText));
        }
    });
    return cut;
}

std::string TMailboxOverview::RefusedTopSentence(int64_t refused, int64_t read) {
    if (refused <= 0) {
        return std::string();
    }
    // When every message read had TOP refused, the sentence gives no counts; otherwise `read`
    // picks the plural form.
    if (refused >= read) {
        return Tr("The server refused TOP: headers could not be read.");
    }
    return TrPluralFormat("The server refused TOP for {0} of {1} message: their headers could not be read.",
                          "The server refused TOP for {0} of {1} messages: their headers could not be read.",
                          static_cast<uint64_t>(read), std::to_string(refused), std::to_string(read));
}

void TMailboxOverview::Report(const TOverviewSink& sink, int64_t read, bool always) {
    if (!sink.OnProgress) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // A forced report ignores the spacing but still restarts it.
    if (!always && now - LastReport < OverviewProgressInterval) {
        return;
    }
    LastReport = now;
    sink.OnProgress(read, Total);
}

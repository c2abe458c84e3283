#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "net/MailboxSession.h"

class TPop3Client;

// One message as the overview reads it: its number in this session, its
// unique id (UIDL; empty when the server gave none), its size (LIST; -1 when
// not listed) and its header text as "TOP n 0" returned it, unstuffed, CR LF
// line ends, at most TMailboxOverview::MaxHeaderText octets. HeaderRead is
// false when the server refused TOP for it (the text is then empty);
// HeaderCut is true when the header went on past the text (at the bound, or
// in a line longer than that).
struct TOverviewMessage {
    int64_t Number = 0;
    std::string Uid;
    int64_t Size = -1;
    std::string HeaderText;
    bool HeaderRead = false;
    bool HeaderCut = false;
};

// Where the overview's messages go, on the operation's thread: OnMessage once
// for every message read, in number order, as soon as its header is in (the
// caller keeps what it needs and lets the text go, so that the overview of a
// large mailbox never holds every header at once); OnProgress (read, total)
// at most about twenty times a second and once at the start and the end.
struct TOverviewSink {
    std::function<void(TOverviewMessage message)> OnMessage;
    std::function<void(int64_t read, int64_t total)> OnProgress;
};

// The outcome of TMailboxSession::Overview().
struct TOverviewResult : TSessionOutcome {
    int32_t Count = 0;  // STAT's count
    int64_t Read = 0;   // messages handed to OnMessage
    // Of those, the ones whose TOP the server answered with -ERR.
    int64_t HeadersRefused = 0;
    bool Pipelined = false;
    bool HasUids = false;  // the server answered UIDL
    // The session is still logged in, held for a deletion in it by number
    // (TSessionSettings::HoldWithoutUids).
    bool Held = false;
};

// Reads number, unique id, size and header text of every message of a
// logged-in session: UIDL and LIST (whole lists), then "TOP n 0" for each
// message, through one TPop3Pipeline (pipelined when the server lists
// PIPELINING, within a quarter of the socket's send buffer; otherwise one
// command at a time).
//
// Each reply is bounded as every reply in net/ (line length, one deadline for
// the whole reply), except that a header is read past the line length: a
// header beyond MaxHeaderText, in as many lines as it has or in one line of
// any length, is read and dropped past the bound and marked cut, so that one
// hostile header costs only its own message's fields, never the overview.
// Of UIDL and LIST only the ids (70 characters at most) and sizes of the
// messages STAT counted are kept, read line by line.
// A -ERR to UIDL or LIST leaves the ids or sizes unknown; a -ERR to a TOP
// leaves that header unread (and is counted); neither ends the overview.
//
// Read() raises what the connection raises; `cancelled` is looked at before
// every write, and no more commands are sent once it is true.
class TMailboxOverview {
public:
    static constexpr size_t MaxHeaderText = 16 * 1024;

    TMailboxOverview(TPop3Client& pop, int readTimeout, std::function<bool()> cancelled);

    void Read(int32_t count, bool pipelined, const TOverviewSink& sink, TOverviewResult& result);

    // The text of a header whose TOP status line was +OK: at most
    // MaxHeaderText octets, CR LF line ends; true when the header went on
    // past them (the rest is read and let go, however long its lines are).
    static bool ReadHeaderText(TPop3Client& pop, int timeout, std::string& text);
    // What the person is told once when TOP was refused: "The server refused
    // TOP: headers could not be read." (for `refused` of `read` messages when
    // not all); empty when none was.
    static std::string RefusedTopSentence(int64_t refused, int64_t read);

private:
    void ReadLists(bool pipelined, TOverviewResult& result);
    void ReadHeaders(bool pipelined, const TOverviewSink& sink, TOverviewResult& result);
    // The reply to the oldest TOP: its message handed to the sink.
    void ReadHeader(bool ok, const TOverviewSink& sink, TOverviewResult& result);
    void Report(const TOverviewSink& sink, int64_t read, bool always);

    TPop3Client& Pop;
    int ReadTimeout;
    std::function<bool()> Cancelled;
    int64_t Total = 0;
    // By message number; only what the server listed, so that a count it
    // made up costs nothing.
    std::unordered_map<int64_t, std::string> Uids;
    std::unordered_map<int64_t, int64_t> Sizes;
    std::chrono::steady_clock::time_point LastReport;
};

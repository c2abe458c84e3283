#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

class TPop3Client;

// The commands of a logged-in session on their way to the server, each with
// the kind of reply it expects and what is done with that reply. Every
// exchange after the login goes through it: the deletions, the overview's
// lists and headers, the copies' RETR and DELE, the held session's NOOP.
//
// When the server lists PIPELINING, commands are written while replies are
// read: the commands not yet answered never take more octets than a quarter
// of the socket's send buffer (looked up again for each write, as the system
// grows it), and no more than `window` of them when one is set, so a write
// never waits for the server to read, and the server, whose replies are read
// all the time, never waits for this side. More are queued once half of that
// is answered, so that each write carries many commands. Without pipelining,
// one command at a time.
//
// Every status line is read by TPop3Status's rule (TPop3Client). A command
// written when nothing is in flight is first checked against anything the
// server sent unasked (TPop3Client::CheckNothingUnasked). Raises what the
// connection raises; the handlers' exceptions pass through.
class TPop3Pipeline {
public:
    // What a reply holds after its status line.
    enum class TReplyKind {
        Status,  // nothing
        Lines,   // after +OK, lines up to "."; the queue hands each to OnLine
        Text     // after +OK, a text the handler reads itself (a message, a header)
    };
    // What is done with the replies to a command.
    struct THandling {
        // What the command is called in an error about its reply ("DELE",
        // "TOP 3 0").
        std::string Name;
        TReplyKind Kind = TReplyKind::Status;
        // The status of the reply: true for +OK, false for -ERR.
        std::function<void(bool ok)> OnStatus;
        std::function<void(std::string_view line)> OnLine;
    };
    // A command with a handling of its own (its fields as THandling's).
    struct TCommand {
        // Without its line end; copied into the next write when added.
        std::string_view Line;
        std::string Name;
        TReplyKind Kind = TReplyKind::Status;
        std::function<void(bool ok)> OnStatus;
        std::function<void(std::string_view line)> OnLine;
    };

    // `window` 0: only the send buffer bounds what is in flight.
    TPop3Pipeline(TPop3Client& pop, bool pipelined, int readTimeout, int64_t window = 0);

    // Whether commands may be queued now: none is in flight, or (pipelined)
    // half the budget and half the window are answered. Looks the budget up
    // again when so.
    bool WantsMore();
    // Whether a command line of `octets` (its line end included) fits in the
    // write being made.
    bool Fits(size_t octets) const;
    // Raises EIdInvalidCommandText for a line with CR, LF or NUL, adding
    // nothing.
    void Add(TCommand&& command);
    // The same for one of many commands handled alike (the deletions of a
    // run): `handling` is the caller's, kept until their replies are read,
    // so that each command costs the queue its line and a small entry.
    void Add(std::string_view line, const THandling& handling);
    void Add(std::string_view line, THandling&& handling) = delete;
    // Writes the commands added since the last write, in one write;
    // `onWriting`, when set, is told once the check for unasked lines has
    // passed, just before the write (part of which may reach the server
    // even when it fails).
    void Send(const std::function<void()>& onWriting = nullptr);
    // Reads the reply to the oldest command in flight and hands it over.
    void ReadReply();
    // Nothing is in flight (nor waiting to be written).
    bool Idle() const noexcept { return Flying() == 0; }

    // The whole exchange for callers that add commands only: whenever
    // `hasMore` says there are commands left and the queue wants more, `feed`
    // adds what fits (checking Fits) and they go out; replies are read until
    // nothing is in flight and nothing more is added.
    void Run(const std::function<bool()>& hasMore, const std::function<void()>& feed);

private:
    // A command once its line is in Unwritten: small, as a long run holds
    // thousands of them.
    struct TWaiting {
        // The caller's, or (Own) the front of Owned.
        const THandling* Handling = nullptr;
        uint32_t Octets = 0;
        bool Own = false;
    };
    void Queue(std::string_view line, const THandling& handling, bool own);

    TPop3Client& Pop;
    bool Pipelined;
    int ReadTimeout;
    int64_t Window;
    size_t Budget = 0;
    size_t OctetsInFlight = 0;
    size_t Flying() const noexcept { return InFlight.size(); }

    // Sent and not yet answered, oldest first; the last Unsent of them are
    // not written yet.
    std::deque<TWaiting> InFlight;
    size_t Unsent = 0;
    // The handlings of the commands added as TCommand still in flight, in
    // their order (a deque: a handler may add commands while it runs).
    std::deque<THandling> Owned;
    // The lines of the Unsent commands, each with its line end: the next
    // write as it goes out, built as the commands are added.
    std::string Unwritten;
};

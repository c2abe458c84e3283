/*
 * Queues POP3 commands with their reply handling and interleaves writing batches with reading
 * replies in FIFO order. Unwritten collects the command lines, and each queued command also gets
 * an entry in InFlight. Entries for TCommand handlings point to the front of Owned, whereas caller
 * handlings are referenced by pointer. Replies are matched strictly oldest first.
 */
#include "net/Pop3Pipeline.h"

#include <climits>
#include <optional>
#include <utility>

#include "net/Pop3Client.h"

TPop3Pipeline::TPop3Pipeline(TPop3Client& pop, bool pipelined, int readTimeout, int64_t window)
    : Pop(pop),
      Pipelined(pipelined),
      ReadTimeout(readTimeout),
      Window(!pipelined   ? 1
             : window > 0 ? window
                          : INT64_MAX) {}

bool TPop3Pipeline::WantsMore() {
    const int64_t flying = static_cast<int64_t>(Flying());
    // With a budget of 4096 and a window of 100, new commands are wanted once at most 2048 octets
    // and 50 commands remain unanswered.
    if (flying != 0 && !(Pipelined && flying <= Window / 2 && OctetsInFlight <= Budget / 2)) {
        return false;
    }
    // The budget is a quarter of the send buffer; without pipelining it is 0, so Fits admits only
    // the first command.
    Budget = Pipelined ? Pop.SendBufferOctets() / 4 : 0;
    return true;
}

bool TPop3Pipeline::Fits(size_t octets) const {
    // The first command always fits, even when it is longer than the budget.
    if (Flying() == 0) {
        return true;
    }
    return Pipelined && static_cast<int64_t>(Flying()) < Window && OctetsInFlight + octets <= Budget;
}

void TPop3Pipeline::Add(TCommand&& command) {
    TPop3Client::AppendCommand(Unwritten, command.Line);
    // AppendCommand runs first so that a refused line leaves Owned and InFlight untouched.
    Owned.push_back({std::move(command.Name), command.Kind, std::move(command.OnStatus), std::move(command.OnLine)});
    Queue(command.Line, Owned.back(), true);
}

void TPop3Pipeline::Add(std::string_view line, const THandling& handling) {
    TPop3Client::AppendCommand(Unwritten, line);
    Queue(line, handling, false);
}

void TPop3Pipeline::Queue(std::string_view line, const THandling& handling, bool own) {
    // The octet count includes CRLF: "DELE 12" counts as 9.
    const size_t octets = line.size() + 2;
    OctetsInFlight += octets;
    InFlight.push_back({own ? nullptr : &handling, static_cast<uint32_t>(octets), own});
    ++Unsent;
}

void TPop3Pipeline::Send(const std::function<void()>& onWriting) {
    if (Unsent == 0) {
        return;
    }
    // With replies outstanding, buffered lines are theirs; with none, any
    // line is one nobody asked for.
    if (Unsent == Flying()) {
        Pop.CheckNothingUnasked(Unwritten.substr(0, Unwritten.find("\r\n")));
    }
    if (onWriting) {
        onWriting();
    }
    Pop.SendBatch(Unwritten);
    // clear() keeps the capacity for the next batch.
    Unwritten.clear();
    Unsent = 0;
}

void TPop3Pipeline::ReadReply() {
    const TWaiting oldest = InFlight.front();
    InFlight.pop_front();
    OctetsInFlight -= oldest.Octets;
    std::optional<THandling> own;
    if (oldest.Own) {
        // The handling is moved out before its handlers run, because a handler may add commands to
        // Owned.
        own.emplace(std::move(Owned.front()));
        Owned.pop_front();
    }
    const THandling& handling = own ? *own : *oldest.Handling;
    const bool ok = Pop.ReadStatusReply(handling.Name);
    if (handling.OnStatus) {
        handling.OnStatus(ok);
    }
    if (ok && handling.Kind == TReplyKind::Lines) {
        // Lines are read only after +OK. Text replies are left on the wire for the handler, which
        // has to consume them inside OnStatus.
        Pop.ReadDotTerminatedLines(ReadTimeout, handling.OnLine);
    }
}

void TPop3Pipeline::Run(const std::function<bool()>& hasMore, const std::function<void()>& feed) {
    for (;;) {
        if (hasMore() && WantsMore()) {
            feed();
            Send();
        }
        if (Idle()) {
            return;
        }
        ReadReply();
    }
}

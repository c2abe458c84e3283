#include "net/Pop3Pipeline.h"

#include <climits>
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
    if (flying != 0 && !(Pipelined && flying <= Window / 2 && OctetsInFlight <= Budget / 2)) {
        return false;
    }
    Budget = Pipelined ? Pop.SendBufferOctets() / 4 : 0;
    return true;
}

bool TPop3Pipeline::Fits(size_t octets) const {
    if (Flying() == 0) {
        return true;
    }
    return Pipelined && static_cast<int64_t>(Flying()) < Window && OctetsInFlight + octets <= Budget;
}

void TPop3Pipeline::Add(TCommand&& command) {
    const size_t octets = command.Line.size() + 2;
    OctetsInFlight += octets;
    InFlight.push_back({octets, std::move(command)});
    ++Unsent;
}

void TPop3Pipeline::Send(const std::function<void()>& onWriting) {
    if (Unsent == 0) {
        return;
    }
    const auto first = InFlight.end() - static_cast<std::ptrdiff_t>(Unsent);
    // With replies outstanding, buffered lines are theirs; with none, any
    // line is one nobody asked for.
    if (Unsent == Flying()) {
        Pop.CheckNothingUnasked(first->Command.Line);
    }
    std::vector<std::string_view> lines;
    lines.reserve(Unsent);
    for (auto waiting = first; waiting != InFlight.end(); ++waiting) {
        lines.push_back(waiting->Command.Line);
    }
    if (onWriting) {
        onWriting();
    }
    Pop.SendCommands(lines);
    Unsent = 0;
}

void TPop3Pipeline::ReadReply() {
    TWaiting oldest = std::move(InFlight[Head++]);
    OctetsInFlight -= oldest.Octets;
    // The answered ones are let go once they are most of the queue, so that a
    // long run holds about what is in flight.
    if (Head == InFlight.size()) {
        InFlight.clear();
        Head = 0;
    } else if (Head >= 1024 && Head * 2 >= InFlight.size()) {
        InFlight.erase(InFlight.begin(), InFlight.begin() + static_cast<std::ptrdiff_t>(Head));
        Head = 0;
    }
    const bool ok = Pop.ReadStatusReply(oldest.Command.Name);
    if (oldest.Command.OnStatus) {
        oldest.Command.OnStatus(ok);
    }
    if (ok && oldest.Command.Kind == TReplyKind::Lines) {
        Pop.ReadDotTerminatedLines(ReadTimeout, oldest.Command.OnLine);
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

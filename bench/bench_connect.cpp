// The connect phase to a name whose first address never answers and whose second is alive (RFC 8305 staggering),
// beside the connect to the live address alone. Prints, over the rounds, the median and the longest time of each and
// how much later the staggered connect completes than the live address's own connect (the goal: within 300 ms).
// Measured twice: the socket connect alone (TIdInterruptibleStack::Dial), and a session's connect phase up to the
// end of the login (TMailboxSession::Count against the scripted fake server, until it reports Counting).
//
// Needs its own network namespace, where it makes a veth pair with a fixed neighbour for 192.0.2.1 so that a connect
// there goes out and gets no answer:
//     bash scripts/in-netns.sh build/bench/bench_connect [rounds]   (default 20)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "net/MailboxSession.h"
#include "tests/fixtures/FakePop3Server.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct TFigures {
    double Median = 0;
    double Longest = 0;
};

TFigures FiguresOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return TFigures{values[values.size() / 2], values.back()};
}

TIdInterruptibleStack::TResolver Gives(std::vector<std::string> addresses) {
    return [addresses](const std::string&) { return TIdLookupResult{0, {}, addresses}; };
}

// The socket connect alone, to `host` given `addresses`.
double DialMs(const std::vector<std::string>& addresses, uint16_t port) {
    TIdInterruptibleStack stack;
    stack.Resolver = Gives(addresses);
    const auto start = Clock::now();
    const int socket = stack.Dial("mail.example.com", port, 30000);
    const double ms = Milliseconds(Clock::now() - start);
    ::close(socket);
    return ms;
}

// A session's connect phase: from the start of Count until it reports Counting (connected, greeted, logged in).
double SessionConnectMs(const std::vector<std::string>& addresses) {
    TFakePop3Server server;
    server.Script(LoggedInSteps("+OK 0 0", {TFakeStep::Reply("+OK bye")}));
    TSessionSettings settings;
    settings.Host = "mail.example.com";
    settings.Port = server.Port();
    settings.UserId = "u";
    settings.Password = "p";
    settings.PlaintextAllowed = true;
    TMailboxSession session(settings);
    session.SetResolver(Gives(addresses));
    const auto start = Clock::now();
    Clock::time_point connected = start;
    session.OnProgress = [&connected](TSessionStage stage, int64_t, int64_t) {
        if (stage == TSessionStage::Counting) {
            connected = Clock::now();
        }
    };
    const TCountResult result = session.Count();
    if (!result.Ok()) {
        std::fprintf(stderr, "session failed: %s\n", result.Cause.c_str());
        std::exit(1);
    }
    return Milliseconds(connected - start);
}

void Print(const char* what, const std::vector<double>& alone, const std::vector<double>& staggered) {
    const TFigures a = FiguresOf(alone);
    const TFigures s = FiguresOf(staggered);
    std::printf("%-34s live alone: median %8.3f ms, longest %8.3f ms\n", what, a.Median, a.Longest);
    std::printf("%-34s dead first: median %8.3f ms, longest %8.3f ms\n", "", s.Median, s.Longest);
    std::printf("%-34s later than the live one alone: median %.3f ms, longest %.3f ms (goal: within 300 ms)\n", "",
                s.Median - a.Median, s.Longest - a.Median);
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<size_t> rounds = CountArgument(argc, argv, 1, 20, 1000, "[rounds]");
    if (!rounds) {
        return 2;
    }
    if (std::system("ip link add benchd0 type veth peer name benchd1 && ip link set benchd0 up && "
                    "ip link set benchd1 up && ip addr add 192.0.2.100/24 dev benchd0 && "
                    "ip neigh add 192.0.2.1 lladdr 02:00:00:00:00:01 dev benchd0 nud permanent") != 0) {
        std::fprintf(stderr, "cannot set up the dead address: run inside scripts/in-netns.sh\n");
        return 1;
    }
    TFakePop3Server listener;
    std::vector<double> dialAlone;
    std::vector<double> dialStaggered;
    std::vector<double> sessionAlone;
    std::vector<double> sessionStaggered;
    for (size_t k = 0; k < *rounds; ++k) {
        dialAlone.push_back(DialMs({"127.0.0.1"}, listener.Port()));
        dialStaggered.push_back(DialMs({"192.0.2.1", "127.0.0.1"}, listener.Port()));
        sessionAlone.push_back(SessionConnectMs({"127.0.0.1"}));
        sessionStaggered.push_back(SessionConnectMs({"192.0.2.1", "127.0.0.1"}));
    }
    std::printf("%zu rounds; the next address is tried 250 ms after the previous one\n", *rounds);
    Print("socket connect (Dial):", dialAlone, dialStaggered);
    Print("session connect phase (to login):", sessionAlone, sessionStaggered);
    return 0;
}

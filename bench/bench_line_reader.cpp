// Feeds one long line (1, 2 and 4 MiB by default) in small pieces from a loopback peer through the line reader of a
// connected TIdTCPClient, and prints the time and the client thread's CPU time per size. A reader that searches
// only the new bytes grows linearly (constant CPU per MiB); one that searches the whole buffer after every receive
// grows with the square of the size. The same line is then taken in parts of 16 KiB (ReadLinePartBy, as a
// header line past the line bound is read), which must grow linearly too while holding no more than a part.
//
// Usage: bench_line_reader [piece bytes (default 512)] [pause between pieces in us (default 50)]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "bench/BenchSupport.h"
#include "net/IdTCPClient.h"
#include "tests/fixtures/FakePop3Server.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr int Runs = 3;

// The client with its line reader opened up for the measurement.
class TLineClient : public TIdTCPClient {
public:
    using TIdTCPClient::ReadLine;
};

struct TFigures {
    double Wall = 0;
    double Cpu = 0;
};

TFigures ReadOneLine(size_t size, size_t piece, std::chrono::microseconds pause) {
    const std::string line(size, 'x');
    TFakePop3Server peer;
    peer.Script({TFakeStep::SendInPieces(line + "\r\n", piece, pause)});

    TLineClient client;
    client.Host = "127.0.0.1";
    client.Port = peer.Port();
    client.MaxLineLength = 2 * size;
    client.Connect();
    const double cpuStart = CpuSeconds(RUSAGE_THREAD);
    const auto start = TClock::now();
    const std::string got = client.ReadLine("", 10000);
    TFigures f{Seconds(TClock::now() - start), CpuSeconds(RUSAGE_THREAD) - cpuStart};
    client.Disconnect();
    if (got != line) {
        throw std::runtime_error("the line came back with " + std::to_string(got.size()) + " bytes, not " +
                                 std::to_string(size));
    }
    return f;
}

TFigures ReadOneLineInParts(size_t size, size_t piece, std::chrono::microseconds pause) {
    constexpr size_t Part = 16 * 1024;
    TFakePop3Server peer;
    peer.Script({TFakeStep::SendInPieces(std::string(size, 'x') + "\r\n", piece, pause)});

    TLineClient client;
    client.Host = "127.0.0.1";
    client.Port = peer.Port();
    client.Connect();
    const double cpuStart = CpuSeconds(RUSAGE_THREAD);
    const auto start = TClock::now();
    const auto deadline = TIdTCPConnection::DeadlineAfter(10000);
    size_t octets = 0;
    for (bool ends = false; !ends;) {
        const TIdTCPConnection::TLinePart part = client.ReadLinePartBy(deadline, Part);
        octets += part.Text.size();
        ends = part.Ends;
    }
    TFigures f{Seconds(TClock::now() - start), CpuSeconds(RUSAGE_THREAD) - cpuStart};
    client.Disconnect();
    if (octets != size) {
        throw std::runtime_error("the parts held " + std::to_string(octets) + " bytes, not " + std::to_string(size));
    }
    return f;
}

// The best of a few runs: the machine is shared, and noise only ever adds time.
template <typename TRead>
void PrintFigures(TRead read, size_t piece, std::chrono::microseconds pause) {
    std::printf("%8s %8s %10s %12s %14s\n", "MiB", "pieces", "wall s", "client CPU s", "CPU ms per MiB");
    for (size_t mib : {1, 2, 4}) {
        const size_t size = mib << 20;
        TFigures f = read(size, piece, pause);
        for (int run = 1; run < Runs; ++run) {
            TFigures again = read(size, piece, pause);
            f.Wall = std::min(f.Wall, again.Wall);
            f.Cpu = std::min(f.Cpu, again.Cpu);
        }
        std::printf("%8zu %8zu %10.3f %12.3f %14.1f\n", mib, (size + 2 + piece - 1) / piece, f.Wall, f.Cpu,
                    f.Cpu * 1000 / mib);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto pieceArgument = CountArgument(argc, argv, 1, 512, SIZE_MAX, "[piece bytes] [pause us]");
    if (!pieceArgument) {
        return 2;
    }
    const auto pauseArgument = CountArgument(argc, argv, 2, 50, 1000000, "[piece bytes] [pause us (1 to 1000000)]");
    if (!pauseArgument) {
        return 2;
    }
    const size_t piece = *pieceArgument;
    const size_t pauseUs = *pauseArgument;
    const auto pause = std::chrono::microseconds(pauseUs);
    std::printf("one line fed in pieces of %zu bytes, %zu us apart; best of %d runs\n", piece, pauseUs, Runs);
    return ReportingFailure([&] {
        std::printf("read whole (ReadLine):\n");
        PrintFigures(ReadOneLine, piece, pause);
        std::printf("read in parts of 16 KiB (ReadLinePartBy):\n");
        PrintFigures(ReadOneLineInParts, piece, pause);
        return 0;
    });
}

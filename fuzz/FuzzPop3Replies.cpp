// Reply and STAT parsing of the POP3 client on any server bytes, through a
// socket pair: the first input byte picks the bounds and the TLS mode, the
// rest is everything the server says. The client logs in, asks STAT (and CAPA,
// and deletes a few messages with their replies read in order), then says
// "Quit". Whatever the server sends, the exchange ends with the connection's
// own exception or a conversion error, never a crash, and what the client
// wrote is only whole command lines of its own: a count or a reply can never
// put other text on the wire.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/SocketPairStack.h"
#include "net/IdException.h"
#include "net/Pop3Client.h"
#include "platform/core/SysUtils.h"

namespace {

constexpr int32_t MostDeletions = 16;

// Aborts, naming the line of the check that failed.
void Require(bool condition, int line = __builtin_LINE()) {
    if (!condition) {
        std::fprintf(stderr, "check failed at %s:%d\n", __FILE__, line);
        std::abort();
    }
}

bool IsDeletionWithin(std::string_view line, int32_t count) {
    if (!line.starts_with("DELE ")) {
        return false;
    }
    int32_t number = 0;
    return TryStrToInt(line.substr(5), number) && std::to_string(number) == line.substr(5) && number >= 1 &&
           number <= std::min(count, MostDeletions);
}

// Every byte the client sent belongs to a CR LF terminated line it may send,
// up to STLS (what follows is the TLS handshake).
void CheckClientLines(std::string_view bytes, int32_t count) {
    while (!bytes.empty()) {
        const size_t end = bytes.find("\r\n");
        Require(end != std::string_view::npos);
        const std::string_view line = bytes.substr(0, end);
        Require(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos);
        Require(line == "USER alice" || line == "PASS s3cret" || line == "STAT" || line == "CAPA" || line == "STLS" ||
                line == "Quit" || IsDeletionWithin(line, count));
        if (line == "STLS") {
            return;
        }
        bytes.remove_prefix(end + 2);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t options = data[0];
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    TSocketPairStack stack(stream);
    TPop3Client client(stack);
    // USER and PASS only: the lines checked below are those of that login.
    client.Mechanism = "USER";
    TIdPOP3& pop = client.Pop3();
    pop.Host = "127.0.0.1";
    pop.UserId = "alice";
    pop.Password = "s3cret";
    pop.ConnectTimeout = 1000;
    pop.ReadTimeout = 1000;
    pop.MaxReplyLines = (options & 1) != 0 ? 2 : 1000;
    pop.MaxLineLength = (options & 2) != 0 ? 32 : 65536;
    pop.TlsMode = (options & 4) != 0 ? TIdTlsMode::ExplicitIfOffered : TIdTlsMode::None;
    int32_t count = 0;
    try {
        client.Connect();
        const TMailboxStatus status = client.Stat();
        Require(status.Size >= 0);
        count = status.Count;
        if ((options & 8) != 0 && pop.ReadCapabilities()) {
            Require(pop.Capabilities().size() <= pop.MaxReplyLines);
        }
        const int32_t deletions = std::clamp(count, 0, MostDeletions);
        std::vector<int64_t> numbers(static_cast<size_t>(deletions));
        std::iota(numbers.begin(), numbers.end(), int64_t{1});
        client.SendDeletions(numbers);
        for (int32_t k = 0; k < deletions; ++k) {
            client.ReadDeletionReply();
        }
        const TQuitReply quit = client.QuitAndReadReply(1000);
        Require(quit.Ok == SameText(quit.Line.substr(0, 3), "+OK"));
    } catch (const EIdException&) {
    } catch (const EConvertError&) {
    }
    pop.TIdTCPConnection::Disconnect();
    CheckClientLines(stack.ClientBytes(), count);
    return 0;
}

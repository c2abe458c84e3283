/*
 * These tests cover the socket stack layer: converting and parsing addresses, the shortcut
 * LookUpHost takes for localhost and dotted quads, socket error codes and their texts, and how
 * errno and name-lookup failures map onto those codes. They also cover the helper that checks call
 * results, WaitForSockets, the shared SocketStack that lives as long as any component, the
 * exception hierarchy, status texts, and the life of a socket handle. TScriptedStack replaces name
 * lookup and the last-error read, so tests can see whether a lookup or an error read happened.
 * WaitForSocketsTest works on a socketpair: writing to one end is how a test makes the other end
 * readable.
 */
#include "net/IdStack.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/IdComponent.h"
#include "net/IdException.h"
#include "net/IdGlobal.h"
#include "net/IdSocketHandle.h"
#include "net/IdStackWinsock.h"
#include "platform/core/SysUtils.h"

namespace {

// A stack whose name lookup and last error are under the test's control, so
// that the test sees whether a lookup was made and which code is read.
class TScriptedStack : public TIdStackWinsock {
public:
    std::string HostByName(const std::string& name) override {
        Lookups.push_back(name);
        return "192.0.2.7";
    }
    // Counts the reads, so a test can prove that CheckSocketResult did not read the error at all.
    int LastSocketError() override {
        ++LastErrorReads;
        return LastError;
    }

    std::vector<std::string> Lookups;
    int LastError = 0;
    int LastErrorReads = 0;
};

// Closes the descriptors it was given when the test ends.
struct TDescriptors {
    std::vector<int> Fds;
    // Closes every descriptor left in Fds. A test that closes one itself takes it out of Fds
    // first, so it is not closed twice.
    ~TDescriptors() {
        for (int fd : Fds) {
            ::close(fd);
        }
    }
};

TEST(IsDottedQuadTest, AcceptsFourOctetsInEveryNotationOfTheIntegerConversion) {
    struct TCase {
        const char* Text;
        bool Dotted;
    };
    // Each of the four fields goes through integer conversion, which accepts leading zeros, $ or
    // 0x/x hex, a leading blank and a sign, and must then lie in 0..255. So "$7F" is 127 and
    // passes, while "1.2.3.$100" is 256 and fails. A trailing blank or a trailing dot fails, and
    // "-0" passes because it is zero.
    const TCase cases[] = {
        {"127.0.0.1", true},    {"10.0.0.1", true},    {"010.000.000.001", true}, {"$7F.0.0.1", true},
        {"0x7F.0.0.1", true},   {"x7f.X0.0.1", true},  {" 10.0.0.1", true},       {"255.255.255.255", true},
        {"0.0.0.0", true},      {"1. 2. 3. 4", true},  {"1.2.3", false},          {"1.2.3.4.5", false},
        {"1.2.3.4.", false},    {"256.0.0.1", false},  {"1.2.3.-1", false},       {"", false},
        {"10.0.0.1 ", false},   {"a.b.c.d", false},    {"1..2.3", false},         {"...", false},
        {"example.org", false}, {"1.2.3.$100", false}, {"-0.0.0.0", true},        {"+1.2.3.4", true},
    };
    TIdStackWinsock stack;
    for (const TCase& c : cases) {
        EXPECT_EQ(stack.IsDottedQuad(c.Text), c.Dotted) << "'" << c.Text << "'";
    }
}

TEST(AddressTextTest, ConvertsBothWays) {
    struct TCase {
        const char* Text;
        TIdInAddr Address;
        const char* Back;
    };
    // For example, 0xC0, 0xA8, x01 and $FE give 192, 168, 1 and 254. TextToAddress keeps only the
    // low 8 bits, so 256 gives 0 and -1 gives 255; IsDottedQuad would reject that same text.
    const TCase cases[] = {
        {"127.0.0.1", {127, 0, 0, 1}, "127.0.0.1"},
        {"010.000.000.001", {10, 0, 0, 1}, "10.0.0.1"},
        {"$7F.0.0.1", {127, 0, 0, 1}, "127.0.0.1"},
        {"0xC0.0xA8.x01.$FE", {192, 168, 1, 254}, "192.168.1.254"},
        {"255.255.255.255", {255, 255, 255, 255}, "255.255.255.255"},
        {"256.257.-1.0", {0, 1, 255, 0}, "0.1.255.0"},  // the low 8 bits of each field
    };
    TIdStackWinsock stack;
    for (const TCase& c : cases) {
        EXPECT_EQ(stack.TextToAddress(c.Text), c.Address) << c.Text;
        EXPECT_EQ(stack.AddressToText(c.Address), c.Back) << c.Text;
    }
}

TEST(AddressTextTest, TextThatIsNoAddressRaisesTheConversionError) {
    TIdStackWinsock stack;
    // A wrong field count, a field that is not a number, the empty string and a trailing dot all
    // raise EConvertError.
    for (const char* text : {"1.2.3", "1.2.3.x", "", "1.2.3.4."}) {
        EXPECT_THROW(stack.TextToAddress(text), EConvertError) << text;
    }
}

TEST(LookUpHostTest, LocalhostAndDottedQuadsNeedNoLookup) {
    struct TCase {
        const char* Host;
        const char* Result;
    };
    // "localhost" in any case gives 127.0.0.1. A dotted quad comes back exactly as given, leading
    // blank and leading zeros included, rather than normalized.
    const TCase cases[] = {
        {"LOCALHOST", "127.0.0.1"}, {"LocalHost", "127.0.0.1"},   {"localhost", "127.0.0.1"},
        {"10.0.0.1", "10.0.0.1"},   {" 10.0.0.1", " 10.0.0.1"},   {"010.000.000.001", "010.000.000.001"},
        {"$7F.0.0.1", "$7F.0.0.1"}, {"0x7F.0.0.1", "0x7F.0.0.1"},
    };
    TScriptedStack stack;
    for (const TCase& c : cases) {
        EXPECT_EQ(stack.LookUpHost(c.Host), c.Result) << c.Host;
    }
    EXPECT_TRUE(stack.Lookups.empty());
}

TEST(LookUpHostTest, EverythingElseGoesToTheNameLookupUnchanged) {
    // Every text that IsDottedQuad rejects goes to HostByName unchanged, and so do the empty
    // string and "localhost." with its trailing dot.
    const std::vector<std::string> hosts = {"10.0.0.1 ", "1.2.3", "1.2.3.4.5",        "1.2.3.4.",  "256.0.0.1",
                                            "1.2.3.-1",  "",      "mail.example.org", "localhost."};
    TScriptedStack stack;
    for (const std::string& host : hosts) {
        EXPECT_EQ(stack.LookUpHost(host), "192.0.2.7");
    }
    // One lookup per host, in the same order, with no change to the text.
    EXPECT_EQ(stack.Lookups, hosts);
}

// The codes whose message carries a text, with that text, among the codes of
// the socket errors (10000 to 10099).
std::map<int, std::string> SocketErrorTexts(TIdStack& stack) {
    std::map<int, std::string> texts;
    // Covers the socket error range 10000 to 10099. Every message must start with "Socket Error #
    // <code>\r\n", whether or not a text follows.
    for (int code = 10000; code < 10100; ++code) {
        const std::string prefix = "Socket Error # " + std::to_string(code) + "\r\n";
        const std::string message = stack.SocketErrorMessage(code);
        EXPECT_TRUE(message.starts_with(prefix)) << message;
        // A code counts as having a text only when something follows the prefix. Codes outside the
        // table leave the message as just the prefix.
        if (message.size() > prefix.size()) {
            texts[code] = message.substr(prefix.size());
        }
    }
    return texts;
}

TEST(SocketErrorMessageTest, EachCodeOfTheTableHasATextOfItsOwn) {
    TIdStackWinsock stack;
    const auto texts = SocketErrorTexts(stack);
    // The table holds 38 codes; the checks below show the lowest is 10004 and the highest is
    // 10066.
    EXPECT_EQ(texts.size(), 38u);
    std::set<std::string> distinct;
    for (const auto& [code, text] : texts) {
        // set::insert returns false in .second when the text is already present, which flags two
        // codes that share one text.
        EXPECT_TRUE(distinct.insert(text).second) << code << " shares its text '" << text << "'";
    }
    EXPECT_EQ(texts.begin()->first, 10004);
    EXPECT_EQ(texts.rbegin()->first, 10066);
}

TEST(SocketErrorMessageTest, RepresentativeCodesHaveTheirTexts) {
    struct TCase {
        int Code;
        const char* Text;
    };
    const TCase cases[] = {
        {10004, "Interrupted system call."},
        {10035, "Operation would block. "},  // the trailing blank belongs to the text
        {10048, "Address already in use."},
        {10054, "Connection reset by peer."},
        {10058, "Cannot send or receive after socket is closed."},
        {10060, "Connection timed out."},
        {10061, "Connection refused."},
        {10065, "No route to host."},
        {10066, "Directory not empty"},  // the only one without a full stop
    };
    TIdStackWinsock stack;
    for (const TCase& c : cases) {
        EXPECT_EQ(stack.SocketErrorMessage(c.Code), "Socket Error # " + std::to_string(c.Code) + "\r\n" + c.Text);
    }
}

TEST(SocketErrorMessageTest, CodesOutsideTheTableHaveAnEmptyText) {
    TIdStackWinsock stack;
    // The lookup codes 11001 to 11004 are among these. SocketErrorFromLookup produces them, but
    // they carry no text, only the prefix.
    for (int code : {0, -1, 10000, 10001, 10003, 10005, 10067, 11001, 11002, 11004, 20005}) {
        EXPECT_EQ(stack.SocketErrorMessage(code), "Socket Error # " + std::to_string(code) + "\r\n");
    }
}

TEST(SocketErrorMappingTest, EveryMappedNumberLandsOnACodeWithATextAndEveryTextIsReached) {
    TIdStackWinsock stack;
    const auto texts = SocketErrorTexts(stack);
    std::set<int> reached;
    // Checks errno values 1 to 199. A number with no meaning in the table maps to
    // UnmappedErrorBase plus itself and is skipped. Every other number must land on a code that
    // has a text, and each code with a text must be reached by at least one errno.
    for (int systemError = 1; systemError < 200; ++systemError) {
        const int code = TIdStackWinsock::SocketErrorFromErrno(systemError);
        if (code == TIdStackWinsock::UnmappedErrorBase + systemError) {
            continue;
        }
        EXPECT_TRUE(texts.contains(code)) << "errno " << systemError << " maps to " << code << ", which has no text";
        reached.insert(code);
    }
    for (const auto& [code, text] : texts) {
        EXPECT_TRUE(reached.contains(code)) << "no system error maps to " << code << " (" << text << ")";
    }
}

TEST(SocketErrorMappingTest, RepresentativeNumbersMapByMeaning) {
    struct TCase {
        int SystemError;
        int Code;
    };
    // Several system errors share one code: EWOULDBLOCK and EAGAIN both give 10035, ESHUTDOWN and
    // EPIPE both give 10058, and ENOMEM and ENOBUFS both give 10055.
    const TCase cases[] = {
        {ECONNREFUSED, 10061}, {ECONNRESET, 10054},  {ETIMEDOUT, 10060}, {EHOSTUNREACH, 10065}, {EADDRINUSE, 10048},
        {EINTR, 10004},        {EWOULDBLOCK, 10035}, {EAGAIN, 10035},    {ENOTCONN, 10057},     {ESHUTDOWN, 10058},
        {EPIPE, 10058},        {ENOMEM, 10055},      {ENOBUFS, 10055},   {ENOTEMPTY, 10066},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TIdStackWinsock::SocketErrorFromErrno(c.SystemError), c.Code) << "errno " << c.SystemError;
    }
}

TEST(SocketErrorMappingTest, NumbersWithoutMeaningInTheTableStayOutsideIt) {
    TIdStackWinsock stack;
    for (int systemError : {EIO, ENOENT, EEXIST, ENOSPC}) {
        const int code = TIdStackWinsock::SocketErrorFromErrno(systemError);
        // These land outside the table and so get a message made of the prefix alone.
        EXPECT_EQ(code, TIdStackWinsock::UnmappedErrorBase + systemError);
        EXPECT_EQ(stack.SocketErrorMessage(code), "Socket Error # " + std::to_string(code) + "\r\n");
    }
}

TEST(SocketErrorMappingTest, LookupFailuresGetTheLookupCodes) {
    struct TCase {
        int LookupError;
        int SystemError;
        int Code;
    };
    // getaddrinfo failures map to the lookup codes 11001 to 11004. EAI_SYSTEM uses the errno
    // passed as the second argument, so ECONNREFUSED still gives 10061. EAI_MEMORY gives 10055, as
    // ENOMEM does.
    const TCase cases[] = {
        {EAI_NONAME, 0, 11001},         {EAI_AGAIN, 0, 11002},      {EAI_FAIL, 0, 11003},
        {EAI_NODATA, 0, 11004},         {EAI_ADDRFAMILY, 0, 11004}, {EAI_SYSTEM, ECONNREFUSED, 10061},
        {EAI_SYSTEM, ETIMEDOUT, 10060}, {EAI_MEMORY, 0, 10055},     {EAI_SERVICE, 0, 11003},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TIdStackWinsock::SocketErrorFromLookup(c.LookupError, c.SystemError), c.Code)
            << "lookup error " << c.LookupError;
    }
}

// Only a result of exactly -1 counts as failure. Results 0, 5 and -2 return false without reading
// the last error.
TEST(CheckSocketResultTest, OnlyMinusOneReadsTheErrorAndIgnoredCodesAreHandedBack) {
    TScriptedStack stack;
    stack.LastError = 10061;
    EXPECT_FALSE(stack.CheckSocketResult(0, {}));
    EXPECT_FALSE(stack.CheckSocketResult(5, {}));
    EXPECT_FALSE(stack.CheckSocketResult(-2, {}));
    EXPECT_EQ(stack.LastErrorReads, 0);

    stack.LastError = 10058;
    // With -1 and a last error that is in the ignore list, the call returns true and leaves
    // handling to the caller.
    EXPECT_TRUE(stack.CheckSocketResult(-1, {10058}));
    EXPECT_TRUE(stack.CheckSocketResult(-1, {10048, 10058}));

    stack.LastError = 10061;
    try {
        // An error not in the ignore list raises EIdSocketError, carrying the code and the text
        // SocketErrorMessage gives for it.
        stack.CheckSocketResult(-1, {10058});
        ADD_FAILURE() << "no exception";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorCode, 10061);
        EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
    }
}

TEST(CreateSocketTest, ARefusedSocketRaisesInvalidSocket) {
    struct TRefusingStack : TIdStackWinsock {
        // Forces the system call inside CreateSocket to fail.
        int WSSocket(int, int, int) override { return -1; }
    } stack;
    try {
        stack.CreateSocket(SOCK_STREAM, 0);
        ADD_FAILURE() << "no exception";
    } catch (const EIdInvalidSocket& e) {
        EXPECT_STREQ(e.what(), "Cannot allocate socket.");
    }
}

class WaitForSocketsTest : public ::testing::Test {
protected:
    void SetUp() override {
        int pair[2];
        // Both ends are owned by Open, so they are closed even when an ASSERT ends the test early.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        Ours = pair[0];
        Theirs = pair[1];
        Open.Fds = {Ours, Theirs};
    }

    TIdStackWinsock Stack;
    TDescriptors Open;
    int Ours = -1;
    int Theirs = -1;
};

TEST_F(WaitForSocketsTest, ReportsOnlyTheReadySocketsAndPollsAtOnceWithZero) {
    TIdSocketList readList{Ours};
    const auto start = std::chrono::steady_clock::now();
    // A timeout of 0 polls and returns at once. The read list is cut down to the sockets that are
    // ready, which here leaves it empty.
    EXPECT_EQ(Stack.WaitForSockets(&readList, nullptr, nullptr, 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(readList.empty());

    ASSERT_EQ(::write(Theirs, "x", 1), 1);
    readList = {Ours, Theirs};
    TIdSocketList writeList{Ours};
    // After the write, only Ours is readable, and it is also writable. The result of 2 counts
    // ready entries across both lists, and each list keeps only its ready members.
    EXPECT_EQ(Stack.WaitForSockets(&readList, &writeList, nullptr, 1000), 2);
    EXPECT_EQ(readList, TIdSocketList{Ours});
    EXPECT_EQ(writeList, TIdSocketList{Ours});
}

TEST_F(WaitForSocketsTest, ATimeOutEndsTheWaitWithZero) {
    TIdSocketList readList{Ours};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Stack.WaitForSockets(&readList, nullptr, nullptr, 150), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::seconds(30));
}

TEST_F(WaitForSocketsTest, ASignalDoesNotCutTheWaitShort) {
    // SIGUSR1 arrives three times, 60 ms apart, all within the 400 ms wait. The wait must resume
    // with its remaining time each time, so the total stays at least 400 ms and the result is 0.
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no automatic restart: the wait itself must resume
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    const pthread_t waiter = ::pthread_self();
    std::thread interrupter([waiter] {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            ::pthread_kill(waiter, SIGUSR1);
        }
    });
    TIdSocketList readList{Ours};
    const auto start = std::chrono::steady_clock::now();
    const int ready = Stack.WaitForSockets(&readList, nullptr, nullptr, 400);
    const auto waited = std::chrono::steady_clock::now() - start;
    interrupter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(ready, 0);
    EXPECT_GE(waited, std::chrono::milliseconds(400));
    EXPECT_LT(waited, std::chrono::seconds(30));
}

TEST_F(WaitForSocketsTest, ThePeersCloseMakesTheSocketReadable) {
    ::close(Theirs);
    // Theirs is already closed, so it leaves the list that the destructor closes.
    Open.Fds = {Ours};
    TIdSocketList readList{Ours};
    // End of file counts as readable. NoTimeLimit means the test would hang if it did not.
    EXPECT_EQ(Stack.WaitForSockets(&readList, nullptr, nullptr, NoTimeLimit), 1);
}

TEST_F(WaitForSocketsTest, MoreThan64SocketsInOneListAreRefused) {
    // 64 copies of one descriptor are allowed, and each copy is reported, giving 64. The count is
    // of list entries, not of distinct descriptors.
    TIdSocketList full(64, Ours);
    ASSERT_EQ(::write(Theirs, "x", 1), 1);
    EXPECT_EQ(Stack.WaitForSockets(&full, nullptr, nullptr, 0), 64);

    // 65 entries raise the error, in the write list as well and even with a timeout of 0.
    TIdSocketList tooMany(65, Ours);
    try {
        Stack.WaitForSockets(nullptr, &tooMany, nullptr, 0);
        ADD_FAILURE() << "no exception";
    } catch (const EIdStackSetSizeExceeded& e) {
        EXPECT_STREQ(e.what(), "Set Size Exceeded.");
    }
}

TEST_F(WaitForSocketsTest, AClosedDescriptorFailsWithBadFileNumber) {
    // dup then close yields a descriptor number known to be closed. The wait returns -1, and the
    // last error becomes 10009, the bad file number of the test's name.
    const int gone = ::dup(Ours);
    ASSERT_GE(gone, 0);
    ::close(gone);
    TIdSocketList readList{gone};
    EXPECT_EQ(Stack.WaitForSockets(&readList, nullptr, nullptr, 0), -1);
    EXPECT_EQ(Stack.LastSocketError(), 10009);
}

TEST_F(WaitForSocketsTest, SocketNumbersAbove1023Work) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // dup2 to 2048 needs a soft limit above 2048. The limit is raised to 2100 when the hard limit
    // allows it; otherwise the test is skipped.
    if (limit.rlim_cur < 2100 && limit.rlim_max >= 2100) {
        limit.rlim_cur = 2100;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    if (limit.rlim_cur < 2100) {
        GTEST_SKIP() << "the descriptor limit is below 2100";
    }
    // Descriptor 2048 lies beyond the 1024 numbers a standard select set holds, and the wait must
    // still handle it.
    const int high = ::dup2(Ours, 2048);
    ASSERT_EQ(high, 2048);
    Open.Fds.push_back(high);
    ASSERT_EQ(::write(Theirs, "x", 1), 1);
    TIdSocketList readList{high};
    EXPECT_EQ(Stack.WaitForSockets(&readList, nullptr, nullptr, 1000), 1);
    EXPECT_EQ(readList, TIdSocketList{high});
}

TEST(SocketStackLifetimeTest, TheStackLivesWhileAnyComponentDoes) {
    // No component may be alive from an earlier test, or the checks on creation and destruction
    // would mean nothing.
    ASSERT_EQ(ComponentCount(), 0);
    EXPECT_EQ(SocketStack, nullptr);
    {
        TIdComponent first;
        EXPECT_EQ(ComponentCount(), 1);
        ASSERT_NE(SocketStack, nullptr);
        TIdStack* const stack = SocketStack.get();
        {
            TIdComponent second;
            EXPECT_EQ(ComponentCount(), 2);
            // A second component reuses the stack the first one created.
            EXPECT_EQ(SocketStack.get(), stack);
        }
        EXPECT_EQ(ComponentCount(), 1);
        EXPECT_EQ(SocketStack.get(), stack);
    }
    EXPECT_EQ(ComponentCount(), 0);
    // The stack goes away only with the last component.
    EXPECT_EQ(SocketStack, nullptr);
}

TEST(ExceptionTest, EachExceptionHasItsTextAndPlaceInTheHierarchy) {
    struct TCase {
        std::unique_ptr<Exception> Error;
        const char* Message;
        bool Silent;
        bool StackError;
    };
    // Only EIdConnClosedGracefully is silent. Only initialization failure and set size exceeded
    // are stack errors, and every exception derives from EIdException.
    TCase cases[] = {
        {std::make_unique<EIdConnClosedGracefully>(), "Connection Closed Gracefully.", true, false},
        {std::make_unique<EIdNotEnoughDataInBuffer>(), "Not enough data in buffer.", false, false},
        {std::make_unique<EIdAlreadyConnected>(), "Already connected.", false, false},
        {std::make_unique<EIdInvalidSocket>(), "Cannot allocate socket.", false, false},
        {std::make_unique<EIdCouldNotBindSocket>(), "Could not bind socket. Address and port are already in use.",
         false, false},
        {std::make_unique<EIdStackCanNotLoadWinsock>("wsock32.dll"), "wsock32.dll could not be loaded.", false, false},
        {std::make_unique<EIdStackInitializationFailed>(), "Winsock Initialization Error.", false, true},
        {std::make_unique<EIdStackSetSizeExceeded>(), "Set Size Exceeded.", false, true},
        {std::make_unique<EIdReadTimeout>(), "Read timed out.", false, false},
        {std::make_unique<EIdMaxLineLengthExceeded>(), "Max line length exceeded.", false, false},
        {std::make_unique<EIdProtocolReplyError>(-5, "-ERR x"), "-ERR x", false, false},
        {std::make_unique<EIdSocketError>(10061, "m"), "m", false, false},
    };
    for (const TCase& c : cases) {
        EXPECT_STREQ(c.Error->what(), c.Message);
        EXPECT_NE(dynamic_cast<EIdException*>(c.Error.get()), nullptr) << c.Message;
        EXPECT_EQ(dynamic_cast<EIdSilentException*>(c.Error.get()) != nullptr, c.Silent) << c.Message;
        EXPECT_EQ(dynamic_cast<EIdStackError*>(c.Error.get()) != nullptr, c.StackError) << c.Message;
    }
    // Further bases: not enough data is a TCP connection error, and could not bind is a socket
    // handle error. The reply and socket errors keep their codes.
    EXPECT_NE(dynamic_cast<EIdTCPConnectionError*>(cases[1].Error.get()), nullptr);
    EXPECT_NE(dynamic_cast<EIdSocketHandleError*>(cases[4].Error.get()), nullptr);
    EXPECT_EQ(dynamic_cast<EIdProtocolReplyError&>(*cases[10].Error).ServerCode, -5);
    EXPECT_EQ(dynamic_cast<EIdSocketError&>(*cases[11].Error).ErrorCode, 10061);
}

TEST(StatusTextTest, EachKindHasItsText) {
    EXPECT_EQ(TIdComponent::StatusText(TIdStatus::StatusResolving, "mail.example.org"),
              "Resolving hostname mail.example.org.");
    EXPECT_EQ(TIdComponent::StatusText(TIdStatus::StatusConnecting, "10.0.0.1"), "Connecting to 10.0.0.1.");
    EXPECT_EQ(TIdComponent::StatusText(TIdStatus::StatusConnected, "x"), "Connected.");
    EXPECT_EQ(TIdComponent::StatusText(TIdStatus::StatusDisconnecting, "10.0.0.1"), "Disconnecting from 10.0.0.1.");
    EXPECT_EQ(TIdComponent::StatusText(TIdStatus::StatusDisconnected, ""), "Not connected.");
    // For StatusText, the argument comes back unchanged, so "%s" and "%" are not treated as a
    // format.
    EXPECT_EQ(TIdComponent::StatusText(TIdStatus::StatusText, "%s 100%"), "%s 100%");
}

class SocketHandleTest : public ::testing::Test {
protected:
    TIdStackWinsock Stack;
    // Handle is declared after Stack, so it is built after Stack and destroyed before it.
    TIdSocketHandle Handle{Stack};
};

TEST_F(SocketHandleTest, ReleasingWithoutASocketDoesNothing) {
    Handle.OpenSocket(SOCK_STREAM, 0);
    Handle.BindLocal("127.0.0.1");
    const int fd = Handle.OsHandle();
    const int port = Handle.Port();
    Handle.ClearSocketState(false);  // forgets the socket, keeps the local address
    // With the socket forgotten, release changes nothing: the address and port remain, and the
    // descriptor stays open, so the test closes it itself.
    Handle.ReleaseSocket(true);
    EXPECT_EQ(Handle.IP(), "127.0.0.1") << "nothing may change without a socket";
    EXPECT_EQ(Handle.Port(), port);
    EXPECT_EQ(Handle.OsHandle(), -1);
    EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "a forgotten descriptor is not closed";
    ::close(fd);
}

TEST_F(SocketHandleTest, BindingReportsTheLocalAddressAndReleasingClearsEverything) {
    Handle.OpenSocket(SOCK_STREAM, 0);
    ASSERT_TRUE(Handle.IsAllocated());
    ASSERT_GE(Handle.OsHandle(), 0);
    Handle.BindLocal("127.0.0.1");
    EXPECT_EQ(Handle.IP(), "127.0.0.1");
    EXPECT_GT(Handle.Port(), 0);

    const int fd = Handle.OsHandle();
    // Releasing closes the descriptor and clears the allocation, the address and the port.
    Handle.ReleaseSocket(true);
    EXPECT_FALSE(Handle.IsAllocated());
    EXPECT_EQ(Handle.OsHandle(), -1);
    EXPECT_EQ(Handle.IP(), "");
    EXPECT_EQ(Handle.Port(), 0);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor must be closed";
    Handle.ReleaseSocket(true);  // a second release does nothing
    EXPECT_FALSE(Handle.IsAllocated());
}

TEST_F(SocketHandleTest, BindingToAnAddressInUseRaisesCouldNotBind) {
    TIdSocketHandle first(Stack);
    first.OpenSocket(SOCK_STREAM, 0);
    first.BindLocal("127.0.0.1");
    // The listen keeps the port taken, so the second bind to the same address and port fails.
    ASSERT_EQ(::listen(first.OsHandle(), 1), 0);

    Handle.OpenSocket(SOCK_STREAM, 0);
    try {
        Handle.BindLocal("127.0.0.1", first.Port());
        ADD_FAILURE() << "no exception";
    } catch (const EIdCouldNotBindSocket& e) {
        EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
    }
}

TEST_F(SocketHandleTest, WaitReadableWithoutASocketRaisesClosedGracefully) {
    try {
        // Waiting without any socket counts as a closed connection, not as an empty wait.
        Handle.WaitReadable(0);
        ADD_FAILURE() << "no exception";
    } catch (const EIdConnClosedGracefully& e) {
        EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
    }
}

TEST_F(SocketHandleTest, WaitReadablePollsAndWaitsWithinItsTime) {
    Handle.OpenSocket(SOCK_STREAM, 0);
    Handle.BindLocal("127.0.0.1");
    // A listening socket with no pending connection has nothing to read. WaitReadable(0) returns
    // false at once, and WaitReadable(200) waits out its full time.
    ASSERT_EQ(::listen(Handle.OsHandle(), 1), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Handle.WaitReadable(0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Handle.WaitReadable(200));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::seconds(30));
}

TEST_F(SocketHandleTest, AWaitThatFailsRaisesInsteadOfReportingNoData) {
    Handle.OpenSocket(SOCK_STREAM, 0);
    ::close(Handle.OsHandle());  // closed behind the handle's back
    try {
        // The wait fails on the closed descriptor and raises EIdSocketError with code 10009,
        // rather than returning false as if no data had come.
        Handle.WaitReadable(5000);
        ADD_FAILURE() << "no exception";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorCode, 10009);
    }
    Handle.ClearSocketState(true);  // the descriptor is not ours to close again
}

TEST_F(SocketHandleTest, ASettingTheSystemRefusesRaisesTheSocketError) {
    Handle.OpenSocket(SOCK_STREAM, 0);
    const int value = 1;
    try {
        // Option number 9999 at SOL_SOCKET is one the system refuses. The failure surfaces as code
        // 10042 with its table text.
        Handle.SetOption(SOL_SOCKET, 9999, &value, sizeof(value));
        ADD_FAILURE() << "no exception";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorCode, 10042);
        EXPECT_STREQ(e.what(), "Socket Error # 10042\r\nBad protocol option.");
    }
}

}  // namespace

#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/IdInterruptibleStack.h"
#include "net/IdTlsMode.h"

class TIdComponent;
class TIdStack;
class TIdPOP3Pipelined;
struct TOverviewResult;
struct TOverviewSink;

// Where a session is; reported with the progress.
enum class TSessionStage { Connecting, Counting, Deleting, Quitting, Done };

// Why a session failed, in the kinds a person (or a script) acts on.
enum class TSessionFailure {
    None,
    HostNotFound,    // the name does not resolve (11001..11004)
    CannotConnect,   // refused, unreachable (10061, 10065, ...)
    TimedOut,        // no answer within a bound (connect, lookup or reply)
    ConnectionLost,  // the connection closed or was reset during the session
    LoginRefused,    // USER or PASS answered -ERR
    ProtocolError,   // any other unexpected reply (STAT refused, a count that cannot be read, a line too long)
    NotConfirmed,    // "Quit" answered -ERR: the server removed nothing
    Tls,             // the secure connection or the certificate failed
    Other            // anything else (bad characters in the user id, no sockets left)
};

// What a session is given. Bounds in milliseconds.
struct TSessionSettings {
    std::string Host;
    int Port = 110;
    TIdTlsMode TlsMode = TIdTlsMode::None;
    std::string TrustedFingerprint;
    std::string UserId;
    std::string Password;
    // For the name lookup and the TCP connect (each), and the TLS handshake.
    int ConnectTimeout = 30000;
    // For each reply, a multi-line one as a whole.
    int ReadTimeout = 60000;
    // For the reply to "Quit".
    int QuitTimeout = 10000;
    // After Cancel, how long replies already asked for are still waited for.
    int CancelGrace = 500;
    // The most deletions in flight when the server lists PIPELINING (256 DELE
    // lines are about 3 KB, far below any TCP window).
    int PipelineWindow = 256;
    // False: one deletion at a time even when the server lists PIPELINING.
    bool AllowPipelining = true;
    // The longest server line accepted, and the most lines of one reply kept
    // (the rest of a longer one is read and dropped).
    size_t MaxLineLength = 65536;
    size_t MaxReplyLines = 1000;
};

// The outcome of Count().
struct TCountResult {
    int32_t Count = 0;  // as the server reported it (may be negative)
    int64_t Size = 0;   // octets, 0 when the server gave none
    TSessionFailure Failure = TSessionFailure::None;
    bool Cancelled = false;
    std::string Cause;         // the error text when Failure != None
    std::exception_ptr Error;  // the exception behind Failure, to show or rethrow
    bool Ok() const noexcept { return Failure == TSessionFailure::None && !Cancelled; }
};

// The outcome of Empty().
struct TEmptyResult {
    bool LoggedIn = false;
    int32_t Count = 0;     // STAT's count (0 before STAT)
    int64_t Accepted = 0;  // deletions answered +OK in this run
    int64_t Refused = 0;   // deletions answered -ERR
    bool Pipelined = false;
    bool Cancelled = false;
    // The server answered "Quit" with +OK: the Accepted deletions are done.
    bool QuitConfirmed = false;
    // The reply to "Quit" when one came (+OK or -ERR line).
    std::string QuitReply;
    // The first failure of the run (None when there was none); when the
    // failure came after some deletions were accepted, nothing was removed
    // unless QuitConfirmed.
    TSessionFailure Failure = TSessionFailure::None;
    std::string Cause;
    std::exception_ptr Error;

    // What the server really removed.
    int64_t Removed() const noexcept { return QuitConfirmed ? Accepted : 0; }
    // What is still on the server (never below 0).
    int64_t Remaining() const noexcept;
};

// One POP3 session that counts or empties a mailbox, beside the window and
// any command-line program: no user interface, no Qt. Operations run on the
// calling thread (a worker); Cancel() may come from any thread and acts at
// once, even during the lookup, the connect or the wait for a reply.
//
// Empty(): connect (lookup, TCP, TLS as TlsMode says), log in, STAT, CAPA;
// then DELE 1..Count, several in flight when the server lists PIPELINING, one
// at a time otherwise; every reply counts, a -ERR does not stop the run; a
// lost connection ends it at once. Last "Quit", its reply read within
// QuitTimeout: only its +OK makes the accepted deletions real. Cancel stops
// sending deletions; replies in flight are still read (within CancelGrace)
// and the session ends with "Quit" as usual. Cancel before the login ends the
// session at once and nothing is sent after it.
//
// Neither operation raises for a failure of the session: the result holds its
// kind, text and exception. A session object runs one operation at a time;
// it may run several one after the other (Cancel holds for the next too, use
// a new session then).
class TMailboxSession {
public:
    // stage, done, total; called on the operation's thread at most about
    // twenty times a second, and always once at each stage's start and at the
    // end (Done).
    using TProgress = std::function<void(TSessionStage stage, int64_t done, int64_t total)>;
    // One protocol line; `sent` true for a line to the server. The password
    // of PASS is shown as "****".
    using TTrace = std::function<void(bool sent, std::string_view line)>;

    // On the process-wide socket stack.
    explicit TMailboxSession(TSessionSettings settings);
    // On `stack` (must outlive the session), for tests.
    TMailboxSession(TSessionSettings settings, TIdStack& stack);
    ~TMailboxSession();
    TMailboxSession(const TMailboxSession&) = delete;
    TMailboxSession& operator=(const TMailboxSession&) = delete;

    TCountResult Count();
    TEmptyResult Empty();
    // Connects and logs in as Empty() does, STAT, CAPA; then reads every
    // message's number, unique id, size and header text (TMailboxOverview in
    // net/MailboxOverview.h), handing each to `sink` as it arrives; last
    // "Quit" (nothing was marked, so its answer changes nothing). Cancel ends
    // the wait under way at once and drops the connection.
    TOverviewResult Overview(const TOverviewSink& sink);

    // Thread-safe, never blocks.
    void Cancel() noexcept;
    bool Cancelled() const noexcept;

    TProgress OnProgress;
    TTrace OnTrace;

    // The name lookup as this session does it (replaceable for tests: the
    // default is the system resolver). Set before an operation starts.
    void SetResolver(TIdInterruptibleStack::TResolver resolver);

    const TSessionSettings& Settings() const noexcept { return Config; }

    // The kind of a failure raised by the connection classes.
    // `duringLogin`: the error came after USER was sent and before the login
    // ended (a -ERR then refuses the login).
    static TSessionFailure Classify(const std::exception_ptr& error, bool duringLogin);
    // The text of an exception (what() of a std::exception).
    static std::string TextOf(const std::exception_ptr& error);

private:
    void Report(TSessionStage stage, int64_t done, int64_t total, bool always);
    void Connect();
    void DeleteAll(TEmptyResult& result);
    void Quit(TEmptyResult& result);
    // Records the error as the run's failure unless one is recorded already or
    // it is only the end of a wait that Cancel cut short.
    template <typename TResult>
    void Fail(TResult& result, std::exception_ptr error);
    bool IsCancelEffect(const std::exception_ptr& error) const;
    void TraceLine(bool sent, std::string_view line);

    TSessionSettings Config;
    // Keeps the process-wide stack alive for as long as Stack wraps it.
    std::unique_ptr<TIdComponent> StackKeeper;
    std::unique_ptr<TIdInterruptibleStack> Stack;
    std::unique_ptr<TIdPOP3Pipelined> Pop;
    std::atomic<bool> CancelFlag{false};
    std::chrono::steady_clock::time_point LastReport;
    bool UserSent = false;
    bool LoginDone = false;
};

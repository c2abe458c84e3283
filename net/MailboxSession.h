#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "net/DeletionTargets.h"
#include "net/SessionHold.h"
#include "net/IdException.h"
#include "net/IdInterruptibleStack.h"
#include "net/IdTlsMode.h"
#include "net/KeptCopies.h"
#include "net/SessionOutcome.h"

class TMessageSink;
class TPop3Client;
struct TOverviewResult;
struct TOverviewSink;

// Where a session is; reported with the progress.
enum class TSessionStage { Connecting, Counting, Deleting, Quitting, Done };

// What a session is given. Bounds in milliseconds.
struct TSessionSettings {
    std::string Host;
    int Port = 110;
    TIdTlsMode TlsMode = TIdTlsMode::None;
    std::string TrustedFingerprint;
    // The server has set up TLS with this user before (or a certificate is
    // trusted for it): the password never goes out without TLS.
    bool TlsExpected = false;
    // The user agreed to send the password in plain text to this server. A
    // loopback address needs no such agreement.
    bool PlaintextAllowed = false;
    std::string UserId;
    std::string Password;
    // The login method: empty for the strongest the server and this program
    // share (SASL SCRAM, PLAIN, APOP, USER/PASS; see net/SaslLogin.h), or one
    // of TSaslLogin::Mechanisms() to insist on it.
    std::string Authentication;
    // An OAuth 2.0 access token for XOAUTH2 or OAUTHBEARER; when set, the
    // password is not used.
    std::string Token;
    // Asked for the token on the operation's thread before the connect when
    // Token is empty (a command that prints one may take a while); what it
    // raises fails the session as TSessionFailure::Other.
    std::function<std::string()> TokenSource;
    // For the name lookup and the TCP connect (each), and the TLS handshake.
    int ConnectTimeout = 30000;
    // For each reply, a multi-line one as a whole.
    int ReadTimeout = 60000;
    // For the reply to "Quit".
    int QuitTimeout = 10000;
    // After Cancel, how long replies already asked for are still waited for.
    int CancelGrace = 500;
    // When the server lists PIPELINING: the most deletions in flight; 0 for
    // no set number, so that only the socket's send buffer limits them (a
    // quarter of it, as for the overview), which a link with a long round
    // trip needs.
    int PipelineWindow = 0;
    // False: one deletion at a time even when the server lists PIPELINING.
    bool AllowPipelining = true;
    // False: when the replies cannot tell what was removed, no second session
    // counts what is left (the removal is then reported as unknown); for a
    // server that takes a single connection.
    bool CheckAgain = true;
    // The longest server line accepted, and the most lines of one reply kept
    // (the rest of a longer one is read and dropped).
    size_t MaxLineLength = 65536;
    size_t MaxReplyLines = 1000;
    // Overview(): when the server gives no unique ids, the session stays
    // logged in after the overview (no "Quit") so that the choice can be
    // deleted in it by number (Hold(), then DeleteChosen()): within one
    // session the numbers name the same messages, which a new session can
    // only guess at.
    bool HoldWithoutUids = false;
    // While held, "NOOP" goes out once nothing has been sent for this long:
    // well within the ten minutes a server's idle timer allows at least.
    int KeepAliveInterval = 60000;
    // The longest a session is held; then it ends with "Quit" (it holds the
    // mailbox's lock, which other clients wait for) and a deletion finds the
    // messages again in a new session.
    int HoldLimit = 30 * 60000;
};

// The outcome of Count().
struct TCountResult : TSessionOutcome {
    int32_t Count = 0;  // as the server reported it (never negative)
    int64_t Size = 0;   // octets, 0 when the server gave none
};

// When the replies cannot tell what the server removed, a second session
// counts what is left.
enum class TRecheck {
    None,    // not needed (or nothing could have been removed)
    Done,    // RecheckedCount is what remained on the server
    Failed,  // the second session failed too: the removal is unknown
};

// The outcome of Empty().
struct TEmptyResult : TSessionOutcome {
    // STAT's count was read (a reply that gave none failed the run): only
    // then does the run know what "all" means.
    bool Counted = false;
    int32_t Count = 0;     // STAT's count (0 before STAT)
    int64_t Accepted = 0;  // deletions answered +OK in this run
    int64_t Refused = 0;   // deletions answered -ERR
    bool Pipelined = false;
    // The server answered "Quit" with +OK: the Accepted deletions are done
    // (a failure after some were accepted removed nothing without it).
    bool QuitConfirmed = false;
    // The reply to "Quit" when one came (+OK or -ERR line).
    std::string QuitReply;
    // "Quit" went out and its reply did not come.
    bool QuitReplyLost = false;
    // Whether a second session had to find out what was removed, and what it
    // found (the reply to "Quit" was lost, or the server broke the protocol
    // after deletions had gone out).
    TRecheck Recheck = TRecheck::None;
    int32_t RecheckedCount = 0;
    std::string RecheckCause;  // why the second session failed

    // DeleteChosen(): the messages chosen, those the server no longer lists
    // (removed since the preview), those kept because they could not be told
    // for sure to be the chosen ones (the server gives no unique ids, and
    // number, size or Message-ID no longer match), and the deletions that
    // were to be sent. Empty() chooses every message: Chosen and Targets are
    // STAT's count.
    bool ByChoice = false;
    int64_t Chosen = 0;
    int64_t Gone = 0;
    int64_t KeptAmbiguous = 0;
    std::string KeptReason;  // why, in words
    int64_t Targets = 0;
    // The size of the targets as the preview saw them (DeleteChosen()).
    int64_t TargetOctets = 0;
    // DeleteChosen(): the deletions went out in the session that read the
    // overview, by number.
    bool InOverviewSession = false;
    // DeleteChosen() after a held overview session had ended: why it had
    // (the messages were then found again in a new session); empty otherwise.
    std::string OverviewSessionLost;
    // EmptyKeepingCopies(): the copies kept before the deletions.
    TKeptCopies Copies;

    // What the server really removed: the confirmed deletions, or what the
    // second count shows gone (at most Targets).
    int64_t Removed() const noexcept;
    // The messages that were to go: Targets when chosen, otherwise STAT's
    // count.
    int64_t ToRemove() const noexcept;
    // What is still on the server (never below 0).
    int64_t Remaining() const noexcept;
    // Whether the removal can be told at all.
    bool RemovalKnown() const noexcept { return Recheck != TRecheck::Failed; }
};

// One POP3 session that counts a mailbox, reads its overview (Overview()) or
// deletes from it (every message, the chosen ones, or either keeping copies),
// beside the window and the command-line program: no user interface, no Qt.
// Operations run on the calling thread (a worker); Cancel() may come from any
// thread and acts at once, even during the lookup, the connect or the wait
// for a reply.
//
// Empty(): connect (lookup, TCP, TLS as TlsMode says), log in, STAT, CAPA;
// then DELE 1..Count (DeleteChosen(): the numbers that hold the chosen
// messages now), several in flight when the server lists PIPELINING, one at
// a time otherwise; every reply counts, a -ERR does not stop the run; a
// lost connection ends it at once. Last "Quit", its reply read within
// QuitTimeout: only its +OK makes the accepted deletions real, and only when
// nothing came that was not asked for. When that reply is lost, or the server
// sent a line nobody asked for after deletions went out (no further DELE is
// sent then), a second session logs in, asks STAT and ends with "Quit", to
// find out what was really removed. Cancel stops
// sending deletions; replies in flight are still read (within CancelGrace)
// and the session ends with "Quit" as usual. Cancel before the login ends the
// session at once and nothing is sent after it.
//
// No operation raises for a failure of the session: the result holds its
// kind, text and facts (TSessionError). A session object runs one operation at a time;
// it may run several one after the other (Cancel holds for the next too, use
// a new session then).
class TMailboxSession {
public:
    // stage, done, total; called on the operation's thread at most about
    // twenty times a second, and always once at each stage's start and at the
    // end (Done).
    using TProgress = std::function<void(TSessionStage stage, int64_t done, int64_t total)>;
    // EmptyKeepingCopies() only, during its Deleting stage: the octets of the
    // messages received so far and the listed size of all that are to be
    // received (0 when the server listed none); on the operation's thread,
    // once before the first retrieval, at most about twenty times a second
    // while messages arrive, and once after the last.
    using TOctetsProgress = std::function<void(int64_t received, int64_t total)>;
    // One protocol line; `sent` true for a line to the server. The password
    // of PASS, and every secret of the other logins, is shown as "****".
    using TTrace = std::function<void(bool sent, std::string_view line)>;

    explicit TMailboxSession(TSessionSettings settings);
    ~TMailboxSession();
    TMailboxSession(const TMailboxSession&) = delete;
    TMailboxSession& operator=(const TMailboxSession&) = delete;

    TCountResult Count();
    TEmptyResult Empty();
    // As Empty(), but deletes only the chosen messages, found again by
    // identity (TDeletionTargets in net/DeletionTargets.h) after STAT and
    // CAPA: DELE goes out only for the numbers that hold them now, through the
    // same engine, with the same ending ("Quit", its reply, the second count
    // when it is lost). `messageIdOf` reads Message-IDs for a server without
    // unique ids; without it such a server's messages are all kept.
    // After a held overview (Hold()), the session is first asked "NOOP": when
    // it answers, the chosen numbers are deleted in it, as the overview saw
    // them; when it has ended, a new session finds them as above.
    TEmptyResult DeleteChosen(const std::vector<TChosenMessage>& chosen, const TMessageIdReader& messageIdOf);
    // As Empty() (`chosen` null) or DeleteChosen(), but each message is first
    // retrieved into `sink`, and its DELE goes out only once the sink reports
    // its copy flushed (TMailboxArchiver in net/MailboxArchiver.h); a sink
    // failure stops the saving and the deletions, and the session still ends
    // with "Quit", so that what was saved and marked is removed.
    TEmptyResult EmptyKeepingCopies(TMessageSink& sink, const std::vector<TChosenMessage>* chosen,
                                    const TMessageIdReader& messageIdOf);
    // Connects and logs in as Empty() does, STAT, CAPA; then reads every
    // message's number, unique id, size and header text (TMailboxOverview in
    // net/MailboxOverview.h), handing each to `sink` as it arrives; last
    // "Quit" (nothing was marked, so its answer changes nothing). Cancel ends
    // the wait under way at once and drops the connection.
    // With HoldWithoutUids and a server that gave no unique ids, a complete
    // overview leaves the session logged in instead (TOverviewResult::Held).
    TOverviewResult Overview(const TOverviewSink& sink);

    // Keeps the session Overview() left logged in alive while a person
    // chooses: "NOOP" after every KeepAliveInterval without a command, until
    // ReleaseHold() (true: still logged in, for DeleteChosen()), Cancel()
    // ("Quit" written and the connection dropped without waiting for a
    // reply; nothing was marked), HoldLimit ("Quit" and its reply), or
    // a NOOP that fails (the server has ended the session). Returns false at
    // once when nothing is held.
    bool Hold();
    // Thread-safe, never blocks; also before Hold() has started.
    void ReleaseHold() noexcept;
    // The session is logged in and held for a deletion in it.
    bool Held() const noexcept { return OverviewHold.Open(); }
    // Why the hold ended, in words, once Hold() has returned false; on the
    // operation's thread.
    const std::string& HoldEndReason() const noexcept { return OverviewHold.EndCause(); }

    // Thread-safe, never blocks.
    void Cancel() noexcept;
    bool Cancelled() const noexcept;

    TProgress OnProgress;
    TOctetsProgress OnOctets;
    TTrace OnTrace;

    // The name lookup as this session does it (replaceable for tests: the
    // default is the system resolver). Set before an operation starts.
    void SetResolver(TIdInterruptibleStack::TResolver resolver);

    const TSessionSettings& Settings() const noexcept { return Config; }

private:
    void Report(TSessionStage stage, int64_t done, int64_t total, bool always);
    void ReportOctets(int64_t received, int64_t total, bool always);
    void Connect();
    // Connect, STAT, CAPA; then `deleteSome`; then the ending. Not by choice:
    // every message STAT counts is a target.
    // `inHeldSession`: the held overview session instead of a new one, with
    // its count and pipelining.
    TEmptyResult RunDeletion(bool byChoice, bool inHeldSession, const std::function<void(TEmptyResult&)>& deleteSome);
    // The chosen messages' numbers in the held session that listed them, with
    // the counts of the choice in `result`.
    std::vector<int64_t> HeldNumbers(const std::vector<TChosenMessage>& chosen, TEmptyResult& result);
    // "NOOP" in the held session; false (and the session let go, the cause
    // kept in OverviewHold) when it does not answer +OK.
    bool KeepHeldAlive();
    void EndHold(std::string cause, bool quit);
    // Whether the logged-in server takes pipelined commands: the capability
    // list read before the login when it lists PIPELINING, CAPA otherwise.
    bool ServerPipelines();
    // DELE for numberAt(0) .. numberAt(total - 1), in that order.
    void DeleteNumbers(TEmptyResult& result, int64_t total, const std::function<int64_t(int64_t index)>& numberAt);
    // The numbers that hold the chosen messages now, with the counts of the
    // choice in `result`.
    std::vector<int64_t> FindChosen(TEmptyResult& result, const std::vector<TChosenMessage>& chosen,
                                    const TMessageIdReader& messageIdOf);
    void Quit(TEmptyResult& result);
    void QuitAfterBrokenProtocol();
    void Recheck(TEmptyResult& result);
    // A new connection object with the session's settings.
    void PrepareConnection();
    template <typename TResult>
    void AddHints(TResult& result, TSessionFailure failure);
    // Records the error as the run's failure unless one is recorded already or
    // it is only the end of a wait that Cancel cut short.
    template <typename TResult>
    void Fail(TResult& result, const std::exception_ptr& error);
    void TraceLine(bool sent, std::string_view line);
    // Whether the connection under way has set up TLS.
    bool TlsWasSetUp() const;
    // The server sent a line nobody asked for: its replies no longer match.
    bool StreamBroken() const;

    TSessionSettings Config;
    std::unique_ptr<TIdInterruptibleStack> Stack;
    std::unique_ptr<TPop3Client> Client;
    std::atomic<bool> CancelFlag{false};
    std::chrono::steady_clock::time_point LastReport;
    std::chrono::steady_clock::time_point LastOctetsReport;
    // DELE commands have gone out in this session.
    bool DeletionsSent = false;
    // The overview's session, logged in and held for a deletion in it.
    TSessionHold OverviewHold;
};

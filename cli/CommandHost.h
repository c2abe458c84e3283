#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/RunTally.h"
#include "net/MailboxSession.h"
#include "net/SessionOutcome.h"

class TArchiveSink;
class TProgressDisplay;
struct TCliOptions;

// Whose mailbox a command works on.
struct TCliLogin {
    std::string Server;
    std::string User;
    std::string StoredPassword;
    // From --token-command; empty without one.
    std::string Token;
};

// What a finished session tells: the line for standard output, if any, and
// the problems for standard error.
struct TCommandReport {
    std::optional<std::string> Summary;
    std::vector<std::string> Problems;

    // The first line says what the run did when `firstIsSummary` (it got that
    // far); every other line is a problem or a warning.
    static TCommandReport Split(std::vector<std::string> lines, bool firstIsSummary);
};

// What the command flows (count, list, empty) use of the program that runs
// them (TCliProgram): the session's display, its place for the signals, the
// report, the record of TLS, the copies and the tally of an emptying.
class TCommandHost {
public:
    virtual ~TCommandHost() = default;

    // The display, the trace and the resolver of a session.
    virtual void Attach(TMailboxSession& session, TProgressDisplay& display, const TCliOptions& options) const = 0;
    // `run` while the session and its display are the ones a first Ctrl+C
    // cancels.
    virtual void RunRegistered(TMailboxSession& session, TProgressDisplay& display,
                               const std::function<void()>& run) = 0;
    // Problems to standard error under the program's name, the summary last
    // to standard output.
    virtual void Report(const TCommandReport& report) = 0;
    // One line on standard error after "purlox-cli: "; nothing for an empty
    // sentence.
    virtual void Warn(const std::string& sentence) = 0;
    // Records that the server set up TLS when the outcome says so.
    virtual void RememberTls(const TSessionOutcome& outcome, const TSessionSettings& settings) = 0;
    // --archive: where the copies go; null without.
    virtual TArchiveSink* CopiesSink() = 0;
    // What the run of empty chose and did, for the history of an account.
    virtual TRunTally& RunTally() = 0;
};

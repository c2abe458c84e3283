#include "app/RunHistory.h"

#include <algorithm>
#include <vector>

#include "accounts/AccountStore.h"
#include "accounts/History.h"
#include "net/ServerAddress.h"
#include "platform/core/Exception.h"
#include "report/AfterSession.h"
#include "report/KeptCopiesReport.h"
#include "report/RunReport.h"

namespace {

// A lost answer to "Quit" that the second count settled is no failure. No
// question is asked after a run is over, so the plain-text answer does not
// matter here.
bool SessionFailed(const TEmptyResult& result) {
    return TAfterSession::Of(result, true).Failed;
}

TRunRecord::TOutcome OutcomeOf(const TEmptyResult& result) {
    if (result.Cancelled) {
        return TRunRecord::TOutcome::Cancelled;
    }
    if (SessionFailed(result) || result.Copies.FailedAt > 0) {
        return TRunRecord::TOutcome::Failed;
    }
    return TRunRecord::TOutcome::Succeeded;
}

}  // namespace

std::string TRunHistory::FailureWords(const TEmptyResult& result, const TSessionSettings& settings) {
    if (!SessionFailed(result)) {
        return result.Copies.FailedAt > 0 ? KeptCopiesSentence(result) : std::string();
    }
    const std::string sentence = RunReport::PlainFailureSentence(result.Failure, settings.Host, result.Cause, settings);
    return result.Cause.empty() ? sentence : sentence + " (" + result.Cause + ")";
}

TRunRecord TRunHistory::RecordOf(TRunRecord run, const TEmptyResult& result, const TSessionSettings& settings) {
    run.Total = std::max<int64_t>(result.Count, 0);
    run.Chosen = result.ByChoice ? result.Chosen : run.Total;
    run.Removed = result.Removed();
    run.Kept = result.LoggedIn ? result.Remaining() : 0;
    // The size is known for the messages the overview saw, and only when
    // every one of them went.
    run.Bytes = run.Removed > 0 && run.Removed == result.ToRemove() ? result.TargetOctets : 0;
    run.Copies = result.Copies.Saved;
    run.Outcome = OutcomeOf(result);
    run.Failure = run.Outcome == TRunRecord::TOutcome::Failed ? FailureWords(result, settings) : std::string();
    return run;
}

void TRunHistory::Add(const TRunRecord& record) {
    try {
        THistory().Append(record);
    } catch (const std::exception&) {
    }
}

void TRunHistory::Add(const TRunRecord& run, const TEmptyResult& result, const TSessionSettings& settings) {
    Add(RecordOf(run, result, settings));
}

namespace {

// "host:port"; nothing for a server field that cannot be used.
std::optional<std::string> KeyOfServer(const std::string& server) {
    try {
        return TServerAddress::Parse(server).Key();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// Servers compare as host and port, so "host" and "host:110" are one.
std::optional<std::string> TRunHistory::AccountOf(const std::string& server, const std::string& user) {
    const std::optional<std::string> key = KeyOfServer(server);
    std::vector<TAccount> accounts;
    try {
        accounts = TAccountStore::Load();
    } catch (const std::exception&) {
    }
    for (const TAccount& account : accounts) {
        if (key && account.User == user && KeyOfServer(account.Server) == key) {
            return account.Name;
        }
    }
    return std::nullopt;
}

TRunRecord TRunHistory::WindowRun(const std::string& server, const std::string& user, const std::string& rule,
                                  const std::optional<std::string>& account) {
    TRunRecord run;
    run.When = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // Without a stored account, named by its user and server.
    run.Account = account.value_or(user + " at " + server);
    run.Rule = rule;
    run.User = user;
    return run;
}

/*
 * Applies an account's stored rule in an open session. An every-message rule hands the whole
 * session to TCopyKeeper::RunInto with no list. A selection first reads the overview into
 * TMailboxMessage records, then passes only the chosen ones to that same call. A failed overview,
 * or a choice that picks nothing, ends the run from the overview's outcome without calling
 * RunInto.
 */
#include "app/StoredRuleRun.h"

#include <utility>
#include <vector>

#include "app/CopyKeeper.h"
#include "deletion/ChosenDeletion.h"
#include "mail/MailboxMessage.h"
#include "mail/MessageSummary.h"
#include "net/MailboxOverview.h"

namespace {

TArchiveFormat FormatOf(const TAccount& account) {
    // Only the exact text "mbox" selects mbox; any other value, such as "MBOX", is Maildir.
    return account.ArchiveFormat == "mbox" ? TArchiveFormat::Mbox : TArchiveFormat::Maildir;
}

// An overview that did not complete ends the run as it ended: nothing was
// marked, so nothing was removed.
TEmptyResult EndedAtOverview(const TOverviewResult& overview) {
    TEmptyResult result;
    static_cast<TSessionOutcome&>(result) = overview;
    result.Count = overview.Count;
    result.ByChoice = true;
    return result;
}

}  // namespace

TEmptyResult TStoredRuleRun::Run(TMailboxSession& session, const TAccount& account, TSchedule::TTime now) {
    const TArchiveFormat format = FormatOf(account);
    if (account.Rule.Kind == TAccountRule::TKind::EveryMessage) {
        return TCopyKeeper::RunInto(session, nullptr, account.ArchivePath, format);
    }
    std::vector<TMailboxMessage> messages;
    TOverviewSink sink;
    sink.OnMessage = [&messages](TOverviewMessage message) {
        messages.push_back({message.Number, std::move(message.Uid), message.Size,
                            TMessageSummary::FromHeaderText(message.HeaderText)});
    };
    const TOverviewResult overview = session.Overview(sink);
    if (!overview.Ok()) {
        return EndedAtOverview(overview);
    }
    // The flags are read by index alongside messages, so Choose must return one flag per message,
    // in the same order.
    const std::vector<bool> choice = account.Rule.Selection.Choose(messages, now);
    std::vector<TChosenMessage> chosen;
    for (size_t i = 0; i < messages.size(); ++i) {
        if (choice[i]) {
            chosen.push_back(TChosenDeletion::ChosenOf(messages[i]));
        }
    }
    if (chosen.empty()) {
        // Nothing to delete: no second session.
        TEmptyResult result = EndedAtOverview(overview);
        result.QuitConfirmed = true;
        return result;
    }
    TEmptyResult result = TCopyKeeper::RunInto(session, &chosen, account.ArchivePath, format);
    // TLS counts as set up if either the overview's session or the deleting run set it up.
    result.TlsSetUp = result.TlsSetUp || overview.TlsSetUp;
    return result;
}

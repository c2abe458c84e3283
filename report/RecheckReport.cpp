/*
 * Tells in words what a second count found after an unclear end of an emptying. It first says why
 * the count was needed, then either that the count failed or how many messages remain and so how
 * many were removed.
 */
#include "report/RecheckReport.h"

#include <algorithm>

#include "platform/core/Translation.h"

namespace {

// "so none were removed.", "so all 400 were removed.", ...
std::string WhatWasRemoved(const TEmptyResult& result) {
    const int64_t total = result.ToRemove();
    const int64_t removed = result.Removed();
    // Example: 400 of 400 removed gives "all 400 were removed.", 1 of 1 gives "the message was
    // removed." and 150 of 400 gives "150 of the 400 were removed."
    if (removed == 0) {
        return Tr("none were removed.");
    }
    if (removed == total) {
        return total == 1 ? Tr("the message was removed.") : TrFormat("all {0} were removed.", total);
    }
    return TrFormat("{0} of the {1} were removed.", removed, total);
}

}  // namespace

std::string RecheckSentence(const TEmptyResult& result) {
    if (result.Recheck == TRecheck::None) {
        return std::string();
    }
    const std::string text =
        result.QuitReplyLost ? Tr("The server did not confirm the end of the session.")
                             : Tr("The server's replies did not match the commands, so they do not tell what was "
                                  "removed.");
    // A failed recheck gives no count, so nothing can be said about what was removed.
    if (result.Recheck == TRecheck::Failed) {
        return text + " " +
               TrFormat("Checking again failed too ({0}), so the messages may or may not have been removed.",
                        result.RecheckCause);
    }
    // The plural form takes the count clamped at zero, while the number shown is the count as it
    // is.
    return text + " " +
           TrPluralFormat("Checked again: {0} message remains on the server, so {1}",
                          "Checked again: {0} messages remain on the server, so {1}",
                          static_cast<uint64_t>(std::max<int32_t>(result.RecheckedCount, 0)), result.RecheckedCount,
                          WhatWasRemoved(result));
}

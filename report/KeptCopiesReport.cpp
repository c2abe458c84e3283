/*
 * Puts the outcome of keeping copies during a run into one sentence. WhatHappened gives the counts
 * of what was saved, removed, failed or left; KeptCopiesSentence adds remarks about sizes the
 * server misannounced and about copies held from earlier runs. Everything is read from the
 * result's Copies together with its removed and to-remove counts.
 */
#include "report/KeptCopiesReport.h"

#include <algorithm>

#include "platform/core/Amounts.h"
#include "platform/core/Translation.h"

namespace {

// Clamps negative counts to zero for the plural choice, which takes an unsigned count.
uint64_t Many(int64_t count) {
    return static_cast<uint64_t>(std::max<int64_t>(count, 0));
}

// "12 saved and removed; 3 saved and not removed; ... stay on the server."
std::string WhatHappened(const TEmptyResult& result) {
    const TKeptCopies& copies = result.Copies;
    const int64_t removed = result.Removed();
    // Copies on disk include both those saved now and those an earlier run already held.
    const int64_t onDisk = copies.Saved + copies.AlreadyHeld;
    const int64_t stay = std::max<int64_t>(0, result.ToRemove() - removed);
    std::string text = TrFormat("{0} saved and removed", GroupedNumber(removed));
    // Example: 15 on disk, 12 removed and 20 to remove give "12 saved and removed; 3 saved and not
    // removed; 8 stay on the server."
    if (onDisk > removed) {
        text += "; " + TrFormat("{0} saved and not removed", GroupedNumber(onDisk - removed));
    }
    // FailedAt is a message number, so zero means no saving failed.
    if (copies.FailedAt > 0) {
        text += "; " + TrFormat("saving failed at message {0} ({1})", copies.FailedAt, copies.FailedText);
    }
    if (copies.NotRetrieved > 0) {
        text += "; " + TrFormat("{0} could not be retrieved", GroupedNumber(copies.NotRetrieved));
    }
    if (stay > 0) {
        text += "; " + TrFormat("{0} stay on the server", GroupedNumber(stay));
    }
    return text + ".";
}

}  // namespace

std::string KeptCopiesSentence(const TEmptyResult& result) {
    const TKeptCopies& copies = result.Copies;
    // With no copies asked for, the sentence is empty, and the callers then add nothing.
    if (!copies.Asked) {
        return std::string();
    }
    const int64_t onDisk = copies.Saved + copies.AlreadyHeld;
    std::string text = WhatHappened(result);
    if (copies.Shorter > 0) {
        text += " " + TrPluralFormat("{0} message was shorter than the server announced and stays on the server.",
                                     "{0} messages were shorter than the server announced and stay on the server.",
                                     Many(copies.Shorter), GroupedNumber(copies.Shorter));
    }
    if (copies.Longer > 0) {
        text += " " + TrPluralFormat("{0} message was longer than the server announced and was saved as it came.",
                                     "{0} messages were longer than the server announced and were saved as they came.",
                                     Many(copies.Longer), GroupedNumber(copies.Longer));
    }
    // Without unique ids, earlier copies were matched on content and size, and the sentence says
    // so. When none was held but copies were saved, the same fact is told instead as a note for
    // the next run.
    if (copies.AlreadyHeld > 0) {
        text += " " + (copies.WithoutUids
                           ? TrPluralFormat("{0} was saved by an earlier run and not saved again (the server gives "
                                            "no unique ids: their content and size told them).",
                                            "{0} were saved by an earlier run and not saved again (the server gives "
                                            "no unique ids: their content and size told them).",
                                            Many(copies.AlreadyHeld), GroupedNumber(copies.AlreadyHeld))
                           : TrPluralFormat("{0} was saved by an earlier run and not saved again.",
                                            "{0} were saved by an earlier run and not saved again.",
                                            Many(copies.AlreadyHeld), GroupedNumber(copies.AlreadyHeld)));
    } else if (copies.WithoutUids && onDisk > 0) {
        text += " " + Tr("The server gives no unique ids: a later run recognises these copies by their content and "
                         "size.");
    }
    return text;
}

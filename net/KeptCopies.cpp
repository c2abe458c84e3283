/*
 * Builds the summary sentence of a copy-keeping run from the counts in TEmptyResult::Copies, or an
 * empty string when copies were not asked for.
 */
#include "net/KeptCopies.h"

#include <algorithm>

#include "net/ChoiceReport.h"
#include "net/MailboxSession.h"

std::string KeptCopiesSentence(const TEmptyResult& result) {
    const TKeptCopies& copies = result.Copies;
    if (!copies.Asked) {
        return std::string();
    }
    const int64_t removed = result.Removed();
    // Messages with a copy on disk, whether saved now or held from an earlier run; those beyond
    // the removed ones are both saved and still on the server. For example, 10 saved, 2 held and 9
    // removed give "9 saved and removed; 3 saved and not removed".
    const int64_t onDisk = copies.Saved + copies.AlreadyHeld;
    // Clamped at zero so that more removals than planned never print a negative count.
    const int64_t stay = std::max<int64_t>(0, result.ToRemove() - removed);
    std::string text = GroupedNumber(removed) + " saved and removed";
    if (onDisk > removed) {
        text += "; " + GroupedNumber(onDisk - removed) + " saved and not removed";
    }
    if (copies.FailedAt > 0) {
        text += "; saving failed at message " + std::to_string(copies.FailedAt) + " (" + copies.FailedText + ")";
    }
    if (copies.NotRetrieved > 0) {
        text += "; " + GroupedNumber(copies.NotRetrieved) + " could not be retrieved";
    }
    if (stay > 0) {
        text += "; " + GroupedNumber(stay) + " stay on the server";
    }
    text += ".";
    if (copies.Shorter > 0) {
        text += " " + GroupedNumber(copies.Shorter) +
                (copies.Shorter == 1 ? " message was shorter than the server announced and stays on the server."
                                     : " messages were shorter than the server announced and stay on the server.");
    }
    if (copies.Longer > 0) {
        text += " " + GroupedNumber(copies.Longer) +
                (copies.Longer == 1 ? " message was longer than the server announced and was saved as it came."
                                    : " messages were longer than the server announced and were saved as they came.");
    }
    if (copies.AlreadyHeld > 0) {
        text += " " + GroupedNumber(copies.AlreadyHeld) + (copies.AlreadyHeld == 1 ? " was" : " were") +
                " saved by an earlier run and not saved again" +
                (copies.WithoutUids ? " (the server gives no unique ids: their content and size told them)." : ".");
    } else if (copies.WithoutUids && onDisk > 0) {
        text += " The server gives no unique ids: a later run recognises these copies by their content and size.";
    }
    return text;
}

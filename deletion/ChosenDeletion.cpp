/*
 * Turns overview messages into deletion records and sends a session to one of three deletions,
 * depending on whether copies are kept and whether messages were chosen.
 */
#include "deletion/ChosenDeletion.h"

#include <string_view>

#include "mail/MessageSummary.h"

TChosenMessage TChosenDeletion::ChosenOf(const TMailboxMessage& message) {
    return {message.Number, message.Uid, message.Size, message.Summary.MessageId};
}

TEmptyResult TChosenDeletion::Run(TMailboxSession& session, const std::vector<TChosenMessage>* chosen,
                                  TMessageSink* copies) {
    // The same parser built the overview's summaries, so the Message-IDs the deletion finds again
    // compare equal to the chosen ones.
    const TMessageIdReader messageIdOf = [](std::string_view headerText) {
        return TMessageSummary::FromHeaderText(headerText).MessageId;
    };
    if (copies != nullptr) {
        return session.EmptyKeepingCopies(*copies, chosen, messageIdOf);
    }
    return chosen != nullptr ? session.DeleteChosen(*chosen, messageIdOf) : session.Empty();
}

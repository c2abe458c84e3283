#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mail/MailboxMessage.h"

// The messages a person had ticked in a list, remembered while the list is
// read again (after a deletion, or when it is asked for again), so that the
// new list ticks exactly those of them that are still there.
//
// A message is recognised by its unique id, or, from a server that gives
// none, by its number, size and Message-ID together, as the deletion finds
// it (TDeletionTargets); a message with neither is never recognised. A
// unique id must come with the same size and Message-ID as well: a server
// may give the id of a deleted message to a new one (RFC 1939 allows it),
// and the list is read again right after a deletion.
//
// An identity that a list gives to more than one message identifies none of
// them: such messages are never ticked again, whether the old list or the
// new one repeats it. Whatever is not recognised for sure (mail that arrived
// meanwhile, a message renumbered by the deletion) comes in unticked: a tick
// that is missing costs a click, one too many can cost a message.
class TKeptChoice {
public:
    // Remembers which of `messages` are chosen (`chosen[i]` for the i-th).
    TKeptChoice(const std::vector<TMailboxMessage>& messages, const std::vector<bool>& chosen);

    // Whether a message of the new list was ticked in the old one. Counts
    // its identity, for Repeated.
    bool Admit(const TMailboxMessage& message);
    // Whether the new list has, so far, given this message's identity to
    // more than one message: then none of them may stay ticked.
    bool Repeated(const TMailboxMessage& message) const;

    // "u UID SIZE MESSAGE-ID", or "n NUMBER SIZE MESSAGE-ID"; none for a
    // message that cannot be told for sure.
    static std::optional<std::string> IdentityOf(const TMailboxMessage& message);

private:
    std::unordered_set<std::string> Chosen;
    std::unordered_map<std::string, size_t> Admitted;
};

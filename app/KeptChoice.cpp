/*
 * The constructor counts each identity in the old list and keeps only the chosen ones that occur
 * exactly once. For the new list, `Admit` must be called on each message in turn; `Repeated` then
 * reports identities admitted more than once so far.
 */
#include "app/KeptChoice.h"

TKeptChoice::TKeptChoice(const std::vector<TMailboxMessage>& messages, const std::vector<bool>& chosen) {
    std::vector<std::optional<std::string>> identities;
    identities.reserve(messages.size());
    std::unordered_map<std::string, size_t> seen;
    for (const TMailboxMessage& message : messages) {
        identities.push_back(IdentityOf(message));
        if (identities.back()) {
            ++seen[*identities.back()];
        }
    }
    for (size_t i = 0; i < identities.size() && i < chosen.size(); ++i) {
        // If two old messages share an identity, its count is 2, so even when both are ticked
        // neither is kept.
        if (chosen[i] && identities[i] && seen[*identities[i]] == 1) {
            Chosen.insert(*identities[i]);
        }
    }
}

bool TKeptChoice::Admit(const TMailboxMessage& message) {
    const auto identity = IdentityOf(message);
    if (!identity) {
        return false;
    }
    // The count goes up before the test, so only the first admission can return true; a second
    // message with the same identity returns false.
    return ++Admitted[*identity] == 1 && Chosen.contains(*identity);
}

bool TKeptChoice::Repeated(const TMailboxMessage& message) const {
    const auto identity = IdentityOf(message);
    if (!identity) {
        return false;
    }
    const auto found = Admitted.find(*identity);
    return found != Admitted.end() && found->second > 1;
}

std::optional<std::string> TKeptChoice::IdentityOf(const TMailboxMessage& message) {
    // A unique id holds no blank (RFC 1939: 0x21 to 0x7E), so the parts
    // cannot run into each other.
    const std::string sizeAndId = " " + std::to_string(message.Size) + " " + message.Summary.MessageId;
    if (!message.Uid.empty()) {
        return "u " + message.Uid + sizeAndId;
    }
    // Without a unique id, the numbered form needs a Message-ID and a known, non-negative size.
    if (!message.Summary.MessageId.empty() && message.Size >= 0) {
        return "n " + std::to_string(message.Number) + sizeAndId;
    }
    return std::nullopt;
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mail/MailboxMessage.h"

// How the messages of a mailbox are grouped to show where its space goes.
enum class TGroupKind { Sender, Domain, Month, Size };

// One group: how many messages, how many octets, and the dates they span.
struct TMailboxGroup {
    using TTime = TMessageSummary::TTime;

    // The sender's address or domain (ASCII letters in lower case), the
    // month of the Date ("2026-11", UTC) or the size band ("1-10 MB");
    // empty for the messages without a usable sender, date or size.
    std::optional<std::string> Key;
    // Sender groups: the first display name seen with the address (may be empty).
    std::string Name;
    int64_t Messages = 0;
    // The sizes the server lists; a size it did not list adds nothing.
    int64_t Bytes = 0;
    // Of the messages with a usable date; empty when none has one.
    std::optional<TTime> Oldest;
    std::optional<TTime> Newest;
    // The part of the group chosen now (see TMailboxGroups::AddChosen).
    int64_t ChosenMessages = 0;
    int64_t ChosenBytes = 0;
};

// The groups of a mailbox by one kind, built one message at a time as the
// overview's rows arrive: each Add is one look-up, so 100,000 rows cost a
// few milliseconds, and what is shown can follow the load.
//
// - Sender: by address, case of ASCII letters ignored; no address: no sender.
// - Domain: what follows the address's last "@".
// - Month: the UTC month of the Date header; no usable date: its own group.
// - Size: under 10 KB, 10-100 KB, 100 KB-1 MB, 1-10 MB, over 10 MB (KB and
//   MB of 1024 and 1024²; a band holds its lower bound).
class TMailboxGroups {
public:
    explicit TMailboxGroups(TGroupKind kind);

    TGroupKind Kind() const noexcept { return GroupKind; }

    // Counts the message in its group; returns that group's index in Groups().
    size_t Add(const TMailboxMessage& message);
    // Forgets every group.
    void Clear();
    // The chosen part: cleared, then added message by message with the
    // index Add returned, so a change of ticks costs no look-up.
    void ClearChosen();
    void AddChosen(size_t group, int64_t size);

    // In the order first seen (the indices Add returns).
    const std::vector<TMailboxGroup>& Groups() const noexcept { return Entries; }
    // Indices of Groups(), the most octets first (then the most messages,
    // then by key, the group without a key last); only the first `most`
    // (sorting only those: a chart of the ten largest of 100,000 senders).
    std::vector<size_t> ByBytes(size_t most = std::numeric_limits<size_t>::max()) const;
    // Indices of Groups() in the kind's own order: months and keys from the
    // oldest or smallest ("no date" first), size bands from the smallest.
    std::vector<size_t> InOwnOrder() const;

    int64_t TotalMessages() const noexcept { return Messages; }
    int64_t TotalBytes() const noexcept { return Bytes; }
    // The group's part of all the octets, 0 to 1 (0 when there are none).
    double Share(const TMailboxGroup& group) const noexcept;

    // The key of the group a message belongs to (see TMailboxGroup::Key).
    static std::optional<std::string> KeyOf(TGroupKind kind, const TMailboxMessage& message);
    // "sender", "domain", "month" or "size"; empty for anything else.
    static std::optional<TGroupKind> KindNamed(std::string_view name);
    // The group's name for a person: the key, or "no sender", "no date",
    // "size not listed" for the group without one; a sender with a display
    // name as "Name <address>".
    static std::string Label(TGroupKind kind, const TMailboxGroup& group);
    // The size bands' keys, from the smallest.
    static const std::vector<std::string>& SizeBands();

private:
    TMailboxGroup& GroupFor(const std::optional<std::string>& key, size_t& index);

    TGroupKind GroupKind;
    std::vector<TMailboxGroup> Entries;
    std::unordered_map<std::string, size_t> IndexOfKey;
    std::optional<size_t> IndexOfNone;
    int64_t Messages = 0;
    int64_t Bytes = 0;
};

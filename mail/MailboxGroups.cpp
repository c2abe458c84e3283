/*
 * Builds per-key totals in a vector of groups whose positions never change. Groups are found
 * through a hash map from key, plus one slot for the keyless group, so the index Add returns can
 * later feed AddChosen without a look-up. KeyOf derives the key for each kind through local
 * helpers. ByBytes and InOwnOrder return index orders over the same vector without moving it.
 * Clear drops every group and total, while ClearChosen resets only the chosen counts.
 */
#include "mail/MailboxGroups.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/core/Translation.h"

namespace {

constexpr int64_t KiB = 1024;
constexpr int64_t MiB = KiB * KiB;

// Only A to Z change; bytes of UTF-8 text keep their case.
std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

std::string MonthOf(TMailboxGroup::TTime date) {
    // floor, unlike truncation, keeps a time before 1970 in its own day rather than the next.
    const std::chrono::year_month_day day(std::chrono::floor<std::chrono::days>(date));
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()));
    return text;
}

size_t SizeBandOf(int64_t size) {
    constexpr int64_t Limits[] = {10 * KiB, 100 * KiB, MiB, 10 * MiB};
    size_t band = 0;
    // A band holds its lower bound: 10,240 octets stops at band 1, "10-100 KB"; the result runs 0
    // to 4, one per SizeBands entry.
    while (band < std::size(Limits) && size >= Limits[band]) {
        ++band;
    }
    return band;
}

// Larger first; a tie goes to the one with more messages, then by key, the
// group without a key last, so the order never depends on arrival.
bool LargerGroup(const TMailboxGroup& a, const TMailboxGroup& b) {
    if (a.Bytes != b.Bytes) {
        return a.Bytes > b.Bytes;
    }
    if (a.Messages != b.Messages) {
        return a.Messages > b.Messages;
    }
    if (a.Key.has_value() != b.Key.has_value()) {
        return a.Key.has_value();
    }
    // Reached only with both keys set or both empty; two empty ones compare equal.
    return a.Key < b.Key;
}

}  // namespace

TMailboxGroups::TMailboxGroups(TGroupKind kind) : GroupKind(kind) {}

const std::vector<std::string>& TMailboxGroups::SizeBands() {
    // The bands are the groups' keys (the JSON output's "group"); Label shows
    // them in the user's language.
    static const std::vector<std::string> bands = {TrNoop("under 10 KB"), TrNoop("10-100 KB"), TrNoop("100 KB-1 MB"),
                                                   TrNoop("1-10 MB"), TrNoop("over 10 MB")};
    return bands;
}

std::optional<std::string> TMailboxGroups::KeyOf(TGroupKind kind, const TMailboxMessage& message) {
    const std::string& address = message.Summary.FromAddress;
    switch (kind) {
        case TGroupKind::Sender:
            if (address.empty()) {
                return std::nullopt;
            }
            return AsciiLower(address);
        case TGroupKind::Domain: {
            const size_t at = address.rfind('@');
            // No @, or nothing after it, gives the keyless group; this includes an empty address.
            if (at == std::string::npos || at + 1 == address.size()) {
                return std::nullopt;
            }
            return AsciiLower(std::string_view(address).substr(at + 1));
        }
        case TGroupKind::Month:
            if (!message.Summary.Date) {
                return std::nullopt;
            }
            return MonthOf(*message.Summary.Date);
        case TGroupKind::Size:
            if (message.Size < 0) {
                return std::nullopt;
            }
            return SizeBands()[SizeBandOf(message.Size)];
    }
    // Reached only for a value outside the enumeration.
    return std::nullopt;
}

std::optional<TGroupKind> TMailboxGroups::KindNamed(std::string_view name) {
    if (name == "sender") {
        return TGroupKind::Sender;
    }
    if (name == "domain") {
        return TGroupKind::Domain;
    }
    if (name == "month") {
        return TGroupKind::Month;
    }
    if (name == "size") {
        return TGroupKind::Size;
    }
    return std::nullopt;
}

std::string TMailboxGroups::Label(TGroupKind kind, const TMailboxGroup& group) {
    if (!group.Key) {
        switch (kind) {
            case TGroupKind::Sender:
            case TGroupKind::Domain:
                return Tr("no sender");
            case TGroupKind::Month:
                return Tr("no date");
            case TGroupKind::Size:
                return Tr("size not listed");
        }
    }
    if (kind == TGroupKind::Sender && !group.Name.empty()) {
        return group.Name + " <" + *group.Key + ">";
    }
    // Size keys are translated; addresses, domains and months are shown as they are.
    return kind == TGroupKind::Size ? Tr(group.Key->c_str()) : *group.Key;
}

TMailboxGroup& TMailboxGroups::GroupFor(const std::optional<std::string>& key, size_t& index) {
    if (!key) {
        if (!IndexOfNone) {
            IndexOfNone = Entries.size();
            Entries.emplace_back();
        }
        index = *IndexOfNone;
        return Entries[index];
    }
    // Entries.size() is the index the new group is about to take; a key already present keeps its
    // own index.
    const auto [found, added] = IndexOfKey.try_emplace(*key, Entries.size());
    if (added) {
        Entries.emplace_back().Key = key;
    }
    index = found->second;
    // The reference holds only until the next group is added, as the vector may grow.
    return Entries[index];
}

size_t TMailboxGroups::Add(const TMailboxMessage& message) {
    size_t index = 0;
    TMailboxGroup& group = GroupFor(KeyOf(GroupKind, message), index);
    // A size the server did not list (negative) counts the message but no octets, here and in the
    // totals.
    const int64_t size = std::max<int64_t>(message.Size, 0);
    ++group.Messages;
    group.Bytes += size;
    ++Messages;
    Bytes += size;
    // Filled while still empty, so the group keeps the first non-empty display name.
    if (GroupKind == TGroupKind::Sender && group.Name.empty()) {
        group.Name = message.Summary.FromName;
    }
    if (const auto& date = message.Summary.Date) {
        group.Oldest = group.Oldest ? std::min(*group.Oldest, *date) : *date;
        group.Newest = group.Newest ? std::max(*group.Newest, *date) : *date;
    }
    return index;
}

void TMailboxGroups::Clear() {
    Entries.clear();
    IndexOfKey.clear();
    IndexOfNone.reset();
    Messages = 0;
    Bytes = 0;
}

void TMailboxGroups::ClearChosen() {
    for (TMailboxGroup& group : Entries) {
        group.ChosenMessages = 0;
        group.ChosenBytes = 0;
    }
}

void TMailboxGroups::AddChosen(size_t group, int64_t size) {
    // at() throws std::out_of_range for an index not returned by Add since the last Clear.
    TMailboxGroup& entry = Entries.at(group);
    ++entry.ChosenMessages;
    entry.ChosenBytes += std::max<int64_t>(size, 0);
}

std::vector<size_t> TMailboxGroups::ByBytes(size_t most) const {
    std::vector<size_t> order(Entries.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // most is capped at the count: most 0 gives an empty list, and asking for ten sorts only the
    // first ten.
    const auto first = order.begin() + static_cast<std::ptrdiff_t>(std::min(most, order.size()));
    std::partial_sort(order.begin(), first, order.end(),
                      [this](size_t a, size_t b) { return LargerGroup(Entries[a], Entries[b]); });
    order.erase(first, order.end());
    return order;
}

std::vector<size_t> TMailboxGroups::InOwnOrder() const {
    std::vector<size_t> order(Entries.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    const auto rank = [this](const TMailboxGroup& group) -> size_t {
        // Other kinds rank every group 0, so only the key decides; a size group without a key also
        // ranks 0.
        if (GroupKind != TGroupKind::Size || !group.Key) {
            return 0;
        }
        const auto& bands = SizeBands();
        return static_cast<size_t>(std::find(bands.begin(), bands.end(), *group.Key) - bands.begin());
    };
    // An empty optional orders before any key: "no date" comes first.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const TMailboxGroup& ga = Entries[a];
        const TMailboxGroup& gb = Entries[b];
        if (GroupKind == TGroupKind::Size && rank(ga) != rank(gb)) {
            return rank(ga) < rank(gb);
        }
        // Keys compare bytewise, so "YYYY-MM" months fall in date order; for size, the keyless
        // group ties with "under 10 KB" and goes first.
        return ga.Key < gb.Key;
    });
    return order;
}

double TMailboxGroups::Share(const TMailboxGroup& group) const noexcept {
    // For example, 250 of 1,000 octets gives 0.25; with no octets at all the result is 0 rather
    // than a division by zero.
    return Bytes > 0 ? static_cast<double>(group.Bytes) / static_cast<double>(Bytes) : 0.0;
}

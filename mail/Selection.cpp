/*
 * Applies a TSelection's rules to a mailbox's messages, puts the rules into words, and parses the
 * texts given for days, sizes and counts. Choose first asks NewestKept which messages "keep the
 * newest" spares, then chooses each other message that MatchesOwnRules accepts, so keeping wins
 * over every other rule. The text rules compare copies folded by CaseFolded on both sides.
 * DescribeIn builds one phrase per set rule in a fixed order and joins them pairwise with "and",
 * translated or as the stored English. The Parse functions throw ESelectionRuleError for any text
 * outside their form or range.
 */
#include "mail/Selection.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <numeric>

#include "platform/core/Translation.h"

namespace {

// A phrase of the rules in words: in the user's language, or in the English
// that is stored and compared. Both are the same text under C.
template <typename... TArgs>
std::string RulePhrase(bool usersLanguage, const char* text, const TArgs&... args) {
    // fmt::runtime is needed because the text is not a compile-time format string, so a bad
    // placeholder is reported only when it is formatted.
    return usersLanguage ? TrFormat(text, args...) : fmt::format(fmt::runtime(text), args...);
}

template <typename... TArgs>
std::string RulePluralPhrase(bool usersLanguage, const char* one, const char* many, uint64_t count,
                             const TArgs&... args) {
    // In English the form is chosen by count == 1 alone, so 0 takes `many`: "older than 0 days".
    return usersLanguage ? TrPluralFormat(one, many, count, args...)
                         : fmt::format(fmt::runtime(count == 1 ? one : many), args...);
}

constexpr int64_t Kibi = 1024;
constexpr int64_t MaxDays = 100000;
// 1024⁴ octets, 1 TiB; ParseSize divides this by the unit so that a number times its unit cannot
// pass it or overflow int64_t.
constexpr int64_t MaxSize = Kibi * Kibi * Kibi * Kibi;
constexpr int64_t MaxCount = 100000000;

// The whole text as a number from 0 to `max`; empty when it is not one.
std::optional<int64_t> WholeNumber(std::string_view text, int64_t max) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // ptr != end rejects trailing text such as "30x", ec rejects no digits or a value too large
    // for int64_t, and the range check rejects negative values that from_chars reads from a
    // leading minus.
    if (text.empty() || ec != std::errc() || ptr != end || value < 0 || value > max) {
        return std::nullopt;
    }
    return value;
}

// The caller folds the needle once, and the haystack is folded here on each call, so both sides go
// through the same folding.
bool ContainsFolded(const std::string& haystack, const std::string& foldedNeedle) {
    return TSelection::CaseFolded(haystack).find(foldedNeedle) != std::string::npos;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

std::string TSelection::CaseFolded(std::string_view text) {
    // The length is passed so that the view needs no terminating zero; GLib allocates the result,
    // so it is copied into a std::string and then released with g_free.
    gchar* folded = g_utf8_casefold(text.data(), static_cast<gssize>(text.size()));
    std::string result(folded);
    g_free(folded);
    return result;
}

bool TSelection::HasRules() const noexcept {
    // With none of these set, Choose picks every message: MatchesOwnRules passes all and
    // NewestKept keeps none.
    return OlderThanDays || LargerThan || !FromContains.empty() || !SubjectContains.empty() || KeepNewest;
}

bool TSelection::NeedsHeaders() const noexcept {
    // LargerThan is the only rule left out, because the size comes from the server's list and not
    // from the header.
    return OlderThanDays || !FromContains.empty() || !SubjectContains.empty() || KeepNewest;
}

bool TSelection::MatchesOwnRules(const TMailboxMessage& message, TTime now) const {
    if (OlderThanDays) {
        const auto& date = message.Summary.Date;
        // Matched only when the date is strictly before now minus N whole days: with N = 30, a
        // date exactly 30 days before `now` is not matched, and one a second earlier is.
        if (!date || *date >= now - std::chrono::days(*OlderThanDays)) {
            return false;
        }
    }
    // Strictly larger: a message of 5120 octets does not match "larger than 5k", which is 5120.
    if (LargerThan && message.Size <= *LargerThan) {
        return false;
    }
    if (!FromContains.empty()) {
        const std::string needle = TSelection::CaseFolded(FromContains);
        if (!ContainsFolded(message.Summary.FromName, needle) && !ContainsFolded(message.Summary.FromAddress, needle)) {
            return false;
        }
    }
    if (!SubjectContains.empty() && !ContainsFolded(message.Summary.Subject, TSelection::CaseFolded(SubjectContains))) {
        return false;
    }
    return true;
}

std::vector<bool> TSelection::NewestKept(const std::vector<TMailboxMessage>& messages) const {
    std::vector<bool> kept(messages.size(), false);
    if (!KeepNewest) {
        return kept;
    }
    std::vector<size_t> dated;
    for (size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].Summary.Date) {
            dated.push_back(i);
        } else {
            // An undated message is marked kept outright, so it takes no place among the N newest
            // and Choose never picks it.
            kept[i] = true;
        }
    }
    // A KeepNewest above the number of dated messages keeps them all, and 0 keeps none but the
    // undated ones.
    const size_t keep = std::min(dated.size(), static_cast<size_t>(*KeepNewest));
    const auto newerFirst = [&](size_t a, size_t b) {
        const auto& ma = messages[a];
        const auto& mb = messages[b];
        // Newest date first, and for equal dates the higher number first: A at 10:00 as #1, B at
        // 10:00 as #2 and C at 09:00 as #3 with N = 2 keep B and A.
        return *ma.Summary.Date != *mb.Summary.Date ? *ma.Summary.Date > *mb.Summary.Date : ma.Number > mb.Number;
    };
    // Only the first `keep` places are put in order; the order of the rest is unspecified and is
    // not used.
    std::partial_sort(dated.begin(), dated.begin() + static_cast<std::ptrdiff_t>(keep), dated.end(), newerFirst);
    for (size_t i = 0; i < keep; ++i) {
        kept[dated[i]] = true;
    }
    return kept;
}

std::vector<bool> TSelection::Choose(const std::vector<TMailboxMessage>& messages, TTime now) const {
    const std::vector<bool> kept = NewestKept(messages);
    std::vector<bool> chosen(messages.size(), false);
    for (size_t i = 0; i < messages.size(); ++i) {
        // Same size and order as `messages`; a kept message is never chosen, whatever its other
        // rules say.
        chosen[i] = !kept[i] && MatchesOwnRules(messages[i], now);
    }
    return chosen;
}

std::string TSelection::DescribeInUsersLanguage() const {
    return DescribeIn(true);
}

std::string TSelection::Describe() const {
    return DescribeIn(false);
}

std::string TSelection::DescribeIn(bool usersLanguage) const {
    std::vector<std::string> parts;
    if (OlderThanDays) {
        // The count chooses the singular or plural form, while the same number, as text, fills
        // {0}.
        parts.push_back(RulePluralPhrase(usersLanguage, "older than {0} day", "older than {0} days",
                                         static_cast<uint64_t>(*OlderThanDays), std::to_string(*OlderThanDays)));
    }
    if (LargerThan) {
        parts.push_back(RulePhrase(usersLanguage, "larger than {0}", SizeInWords(*LargerThan)));
    }
    if (!FromContains.empty()) {
        // TRANSLATORS: "From" and "Subject" name the mail's header fields; {0} is the text typed, in quotes.
        parts.push_back(RulePhrase(usersLanguage, "From contains {0}", Quoted(FromContains)));
    }
    if (!SubjectContains.empty()) {
        parts.push_back(RulePhrase(usersLanguage, "Subject contains {0}", Quoted(SubjectContains)));
    }
    if (KeepNewest) {
        parts.push_back(RulePhrase(usersLanguage, "not among the newest {0}", std::to_string(*KeepNewest)));
    }
    if (parts.empty()) {
        return RulePhrase(usersLanguage, "every message");
    }
    std::string text = parts.front();
    // Each step wraps the text so far as {0}, so three parts become "(a and b) and c", and a
    // translation may reorder each pair.
    for (size_t i = 1; i < parts.size(); ++i) {
        // TRANSLATORS: two rules that must both hold: "older than 30 days and larger than 5 MB".
        text = RulePhrase(usersLanguage, "{0} and {1}", text, parts[i]);
    }
    return text;
}

size_t TSelection::CountWithoutDate(const std::vector<TMailboxMessage>& messages) {
    return static_cast<size_t>(
        std::count_if(messages.begin(), messages.end(), [](const TMailboxMessage& m) { return !m.Summary.Date; }));
}

int64_t TSelection::ParseDays(std::string_view text) {
    std::string_view digits = text;
    // A single trailing d or D is dropped: "30d" gives 30, a lone "d" leaves empty text and "30dd"
    // leaves "30d", and both of these throw.
    if (!digits.empty() && (digits.back() == 'd' || digits.back() == 'D')) {
        digits.remove_suffix(1);
    }
    const auto days = WholeNumber(digits, MaxDays);
    if (!days) {
        throw ESelectionRuleError("'" + std::string(text) + "' is not a number of days (such as 30d)");
    }
    return *days;
}

int64_t TSelection::ParseSize(std::string_view text) {
    std::string_view digits = text;
    int64_t unit = 1;
    if (!digits.empty()) {
        switch (digits.back()) {
            case 'k':
            case 'K':
                unit = Kibi;
                break;
            case 'm':
            case 'M':
                unit = Kibi * Kibi;
                break;
            case 'g':
            case 'G':
                unit = Kibi * Kibi * Kibi;
                break;
            default:
                break;
        }
        if (unit != 1) {
            // A text whose last character is no unit, such as "5X", keeps it and fails the
            // whole-number check.
            digits.remove_suffix(1);
        }
    }
    // For M the bound is 1048576, so "1048576M" is exactly 1 TiB and "1048577M" throws.
    const auto number = WholeNumber(digits, MaxSize / unit);
    if (!number) {
        throw ESelectionRuleError("'" + std::string(text) + "' is not a size (such as 500k, 5M or 1G)");
    }
    return *number * unit;
}

std::string TSelection::SizeInWords(int64_t size) {
    static constexpr struct {
        int64_t Unit;
        const char* Name;
    } Units[] = {{Kibi * Kibi * Kibi, " GB"}, {Kibi * Kibi, " MB"}, {Kibi, " KB"}};
    for (const auto& unit : Units) {
        // Units are tried from the largest, and zero is excluded so that it reads "0 bytes":
        // 5242880 gives "5 MB", and 1536 gives "1536 bytes" because it is no whole number of KB.
        if (size != 0 && size % unit.Unit == 0) {
            return std::to_string(size / unit.Unit) + unit.Name;
        }
    }
    return std::to_string(size) + (size == 1 ? " byte" : " bytes");
}

int64_t TSelection::ParseCount(std::string_view text) {
    // No suffix is accepted here, only the digits.
    const auto count = WholeNumber(text, MaxCount);
    if (!count) {
        throw ESelectionRuleError("'" + std::string(text) + "' is not a number of messages");
    }
    return *count;
}

TSelection::TTime TSelection::Now() {
    // Cut to whole seconds to fit TTime, which the dates of summaries also use.
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

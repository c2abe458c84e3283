#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/MailboxMessage.h"
#include "platform/core/Exception.h"

// A text given for a rule that cannot be read ("5X" for a size). The message
// names the text and the form expected.
class ESelectionRuleError : public Exception {
public:
    using Exception::Exception;
};

// Which messages of a mailbox are chosen: the messages that every rule set
// matches (AND); with no rule set, every message (what emptying the whole
// mailbox does).
//
// - older than N days: the Date header is more than N whole days before
//   `now`. A message without a usable date is never matched: its age is not
//   known, and a wrongly chosen message is lost for good.
// - larger than SIZE octets (the size the server lists).
// - From contains TEXT: in the sender's name or address, any case.
// - Subject contains TEXT, any case.
// - keep the newest N: the N messages with the newest Date are never chosen;
//   a message without a usable date is never chosen either, for the same
//   reason as above. Equal dates: the higher message number is the newer.
//
// "Any case" folds the case of all of Unicode, not only ASCII ("GRÜSSE"
// finds "grüße").
class TSelection {
public:
    using TTime = std::chrono::sys_seconds;
    // The clock to the second, as the rules measure age.
    static TTime Now();

    std::optional<int64_t> OlderThanDays;
    std::optional<int64_t> LargerThan;
    std::string FromContains;
    std::string SubjectContains;
    std::optional<int64_t> KeepNewest;

    bool HasRules() const noexcept;
    // Whether a rule goes by the header (date, sender, subject, the newest):
    // such a rule cannot judge a message whose header was not read.
    bool NeedsHeaders() const noexcept;
    // Whether each message is chosen, in the order given, with the rules as
    // they stand at `now`.
    std::vector<bool> Choose(const std::vector<TMailboxMessage>& messages, TTime now) const;
    // The rules in words, joined with "and" ("older than 30 days and larger
    // than 5 MB"); "every message" when none is set. This English form is
    // stored (the history's records) and compared; show
    // DescribeInUsersLanguage.
    std::string Describe() const;
    // The same words in the user's language (the English ones under C).
    std::string DescribeInUsersLanguage() const;
    // Whether every rule but "keep the newest" matches the message: all a
    // message needs to be judged alone (TChoiceStream).
    bool MatchesOwnRules(const TMailboxMessage& message, TTime now) const;

    // The messages that have no usable date, which "older than" and "keep
    // the newest" never choose.
    static size_t CountWithoutDate(const std::vector<TMailboxMessage>& messages);

    // "30" or "30d": a number of days, 0 to 100,000.
    static int64_t ParseDays(std::string_view text);
    // "5000", "500k", "5M", "1G" (any case; K, M and G are 1024, 1024² and
    // 1024³ octets), 0 to 1 TiB.
    static int64_t ParseSize(std::string_view text);
    // "5 MB", "500 KB", "1 GB", "1234 bytes": the largest unit that shows
    // the size exactly.
    static std::string SizeInWords(int64_t size);
    // "N", 0 to 100,000,000.
    static int64_t ParseCount(std::string_view text);
    // The text with the case of all of Unicode folded, as "any case" above
    // compares it ("GRÜSSE" and "grüße" both give "grüsse"). UTF-8 in and out.
    static std::string CaseFolded(std::string_view text);

private:
    std::string DescribeIn(bool usersLanguage) const;
    std::vector<bool> NewestKept(const std::vector<TMailboxMessage>& messages) const;
};

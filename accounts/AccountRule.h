#pragma once

#include <string>

#include "mail/Selection.h"

// What an account's unattended run removes. No rule means that the account
// is never emptied unattended: emptying everything must be asked for in so
// many words (EveryMessage), never fall out of a rule that was left blank.
struct TAccountRule {
    enum class TKind {
        // Nothing stored: a run touches nothing and refuses.
        None,
        // The messages the selection chooses; it holds at least one rule.
        Selection,
        // Every message, stored only when someone said so.
        EveryMessage,
    };

    TKind Kind = TKind::None;
    TSelection Selection;

    static TAccountRule None() { return {}; }
    static TAccountRule EveryMessage() { return {TKind::EveryMessage, {}}; }
    // A selection without any rule is no rule at all (None).
    static TAccountRule Choosing(const TSelection& selection);

    // Whether `run` may apply it without a question.
    bool RunsUnattended() const noexcept { return Kind != TKind::None; }
    // "older than 30 days and larger than 5 MB", "every message", or
    // "no rule". Stored and compared in English; show DescribeInUsersLanguage.
    std::string Describe() const;
    // The same words in the user's language (the English ones under C).
    std::string DescribeInUsersLanguage() const;
};

/*
 * Builds account rules and puts them into words: Describe gives the English text kept in the
 * store, and DescribeInUsersLanguage gives the same words through Tr.
 */
#include "accounts/AccountRule.h"

#include "platform/core/Translation.h"

TAccountRule TAccountRule::Choosing(const TSelection& selection) {
    // An empty selection becomes None, so this path never yields a Selection rule with no rule in
    // it.
    if (!selection.HasRules()) {
        return None();
    }
    return {TKind::Selection, selection};
}

std::string TAccountRule::DescribeInUsersLanguage() const {
    switch (Kind) {
    case TKind::Selection:
        return Selection.DescribeInUsersLanguage();
    case TKind::EveryMessage:
        return Tr("every message");
    case TKind::None:
        break;
    }
    return Tr("no rule");
}

std::string TAccountRule::Describe() const {
    switch (Kind) {
    case TKind::Selection:
        return Selection.Describe();
    case TKind::EveryMessage:
        return "every message";
    case TKind::None:
        break;
    }
    return "no rule";
}

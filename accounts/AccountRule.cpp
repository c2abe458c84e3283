#include "accounts/AccountRule.h"

TAccountRule TAccountRule::Choosing(const TSelection& selection) {
    if (!selection.HasRules()) {
        return None();
    }
    return {TKind::Selection, selection};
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

/*
 * Sorts and filters the message list through the model's own keys: each comparison and each row
 * test goes to the model, and the filter text is case-folded once, when it is set.
 */
#include "app/MessageSortProxy.h"

#include "app/MessageListModel.h"
#include "mail/Selection.h"

TMessageSortProxy::TMessageSortProxy(TMessageListModel* model, QObject* parent)
    : QSortFilterProxyModel(parent), Model(model) {
    setSourceModel(model);
    setSortRole(TMessageListModel::SortRole);
}

void TMessageSortProxy::SetFilterText(const QString& text) {
    std::string folded = TSelection::CaseFolded(text.toStdString());
    // An unchanged folded text, such as the same text typed in another case, skips
    // invalidateFilter and so spares a new test of every row.
    if (folded == FoldedFilter) {
        return;
    }
    FoldedFilter = std::move(folded);
    invalidateFilter();
}

bool TMessageSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    return Model->Less(static_cast<size_t>(left.row()), static_cast<size_t>(right.row()), left.column());
}

bool TMessageSortProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (sourceParent.isValid()) {
        return false;
    }
    return FoldedFilter.empty() || Model->TextContains(static_cast<size_t>(sourceRow), FoldedFilter);
}

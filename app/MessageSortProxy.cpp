#include "app/MessageSortProxy.h"

#include "app/MessageListModel.h"

TMessageSortProxy::TMessageSortProxy(TMessageListModel* model, QObject* parent)
    : QSortFilterProxyModel(parent), Model(model) {
    setSourceModel(model);
    setSortRole(TMessageListModel::SortRole);
    setFilterRole(TMessageListModel::FilterRole);
    setFilterKeyColumn(TMessageListModel::DateColumn);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

bool TMessageSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    return Model->Less(static_cast<size_t>(left.row()), static_cast<size_t>(right.row()), left.column());
}

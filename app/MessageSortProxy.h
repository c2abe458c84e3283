#pragma once

#include <QSortFilterProxyModel>
#include <string>

class TMessageListModel;

// The list window's sort/filter proxy over a TMessageListModel. It sorts by
// the model's own keys (TMessageListModel::Less) rather than through a
// QVariant for each side of every comparison, and filters on them
// (TMessageListModel::TextContains: sender or subject, any case), so that
// sorting or filtering 100,000 rows takes some milliseconds, not the better
// part of a second.
class TMessageSortProxy : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit TMessageSortProxy(TMessageListModel* model, QObject* parent = nullptr);

    // Shows only the rows whose sender or subject contain the text, in any
    // case; all of them for an empty text.
    void SetFilterText(const QString& text);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    TMessageListModel* Model;
    std::string FoldedFilter;
};

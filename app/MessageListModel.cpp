/*
 * Holds the list's rows in parallel vectors (Rows, FromKeys, SubjectKeys, Chosen), all indexed by
 * row and grown in Append and cleared in EmptyRows together. Append decides each arriving row's
 * tick through ArrivingChoices: from the rules, from the kept ticks, or not at all. FinishLoad
 * then settles what depends on the whole list: "keep the newest" and repeated identities. Every
 * tick change goes through SetChosen, which keeps ChosenMessages and ChosenOctets in step; setData
 * and ChooseExactly also mark the ticks as by hand. Views learn of tick changes through
 * dataChanged on the date column and through ChosenChanged.
 */
#include "app/MessageListModel.h"

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <limits>

#include "app/ShownLocale.h"
#include "platform/core/Amounts.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"
#include "platform/gui/QtTranslation.h"

namespace {

// Enough of an unreadable header to recognise it in a cell; the whole text is
// in the cell's tool tip.
constexpr qsizetype RawShownInCell = 200;

QString Visible(const std::string& text) {
    return QString::fromStdString(VisibleText(text));
}

// The name alone or the address alone when the other is empty; with both, a name "Sales" and an
// address "s@x" give "Sales <s@x>". The result also feeds the sort and filter key in Append.
QString FromText(const TMessageSummary& summary) {
    if (summary.FromName.empty()) {
        return Visible(summary.FromAddress);
    }
    if (summary.FromAddress.empty()) {
        return Visible(summary.FromName);
    }
    return Visible(summary.FromName + " <" + summary.FromAddress + ">");
}

QString SubjectText(const TMessageSummary& summary) {
    // A header longer than what was read says so before what was read of it.
    const QString mark = summary.Truncated ? QTr("(truncated header) ") : QString();
    // A readable header, or any subject at all, shows the subject; only an unreadable header
    // without one falls back to the start of its raw text.
    if (summary.Readable || !summary.Subject.empty()) {
        return mark + Visible(summary.Subject);
    }
    // Raw already has its control characters written out; a line break
    // would only hide the rest of the cell.
    QString raw = QString::fromStdString(summary.Raw).left(RawShownInCell);
    // The CRLF pair is replaced before a lone LF, so that each line break becomes one space, not
    // two.
    raw.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    raw.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return mark + raw;
}

// Only what the row shows of an unreadable header's text, in memory of its
// own size.
void KeepShownRaw(std::string& raw) {
    // The row keeps the whole text when it fits, with no ellipsis added.
    if (raw.size() <= TMessageListModel::RawKept) {
        return;
    }
    size_t end = TMessageListModel::RawKept;
    // Walks back over UTF-8 continuation bytes (10xxxxxx) so that the cut falls at the start of a
    // character. raw[end] is readable because size exceeds RawKept. For example, a two-byte
    // character at bytes 2047–2048 makes raw[2048] a continuation byte, so end becomes 2047 and
    // 2047 bytes are kept.
    while (end > 0 && (static_cast<unsigned char>(raw[end]) & 0xC0) == 0x80) {
        --end;
    }
    // The kept text can be up to RawKept plus the three octets of the ellipsis.
    raw = raw.substr(0, end) + "…";
}

}  // namespace

TMessageListModel::TMessageListModel(QObject* parent) : QAbstractTableModel(parent) {}

int TMessageListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(Rows.size());
}

int TMessageListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TMessageListModel::data(const QModelIndex& index, int role) const {
    // An index beyond the rows, as a view may ask during a reset, gives an empty value rather than
    // reading past Rows.
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= Rows.size()) {
        return {};
    }
    const TMailboxMessage& message = Rows[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return DisplayText(message, index.column());
        case SortRole:
            return SortKey(static_cast<size_t>(index.row()), index.column());
        case Qt::CheckStateRole:
            // The tick lives only in the date column, as flags and setData also have it.
            if (index.column() == DateColumn) {
                return Chosen[static_cast<size_t>(index.row())] ? Qt::Checked : Qt::Unchecked;
            }
            return {};
        case Qt::ToolTipRole:
            // The tool tip shows the text KeepShownRaw left: up to RawKept octets, where the cell
            // shows at most RawShownInCell characters.
            if (!message.Summary.Readable) {
                return QString::fromStdString(message.Summary.Raw);
            }
            return {};
        case Qt::TextAlignmentRole:
            if (index.column() == SizeColumn) {
                return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
            }
            return {};
        default:
            return {};
    }
}

QVariant TMessageListModel::DisplayText(const TMailboxMessage& message, int column) const {
    switch (column) {
        case DateColumn:
            if (!message.Summary.Date) {
                return QTr("(no date)");
            }
            // Date is a time point counted in seconds since the epoch; it is shown in local time,
            // to the minute.
            return TShownLocale::Minute(
                QDateTime::fromSecsSinceEpoch(message.Summary.Date->time_since_epoch().count()).toLocalTime());
        case FromColumn:
            return FromText(message.Summary);
        case SubjectColumn:
            return SubjectText(message.Summary);
        case SizeColumn:
            // A size of -1 (not listed) shows as "?" through SizeText.
            return QString::fromStdString(SizeText(message.Size));
        default:
            return {};
    }
}

QVariant TMessageListModel::SortKey(size_t row, int column) const {
    const TMailboxMessage& message = Rows[row];
    switch (column) {
        case DateColumn:
            // Undated messages together, before the oldest.
            return message.Summary.Date ? static_cast<qint64>(message.Summary.Date->time_since_epoch().count())
                                        : std::numeric_limits<qint64>::min();
        case FromColumn:
            // The case-folded shown text, made once in Append, so that sorting and filtering
            // compare the same string.
            return QString::fromStdString(FromKeys[row]);
        case SubjectColumn:
            return QString::fromStdString(SubjectKeys[row]);
        case SizeColumn:
            return static_cast<qint64>(message.Size);
        default:
            return {};
    }
}

bool TMessageListModel::TextContains(size_t row, const std::string& foldedText) const {
    // An empty foldedText is found at position 0 in any key, so it matches every row.
    return FromKeys[row].find(foldedText) != std::string::npos ||
           SubjectKeys[row].find(foldedText) != std::string::npos;
}

bool TMessageListModel::Less(size_t left, size_t right, int column) const {
    switch (column) {
        case DateColumn: {
            // Undated messages together, before the oldest, as SortKey has it.
            const auto& a = Rows[left].Summary.Date;
            const auto& b = Rows[right].Summary.Date;
            // An undated left side sorts before any dated right side; two undated rows compare
            // equal (false both ways), and a dated left side is never less than an undated one,
            // which keeps the order strict for sorting.
            return b && (!a || *a < *b);
        }
        case FromColumn:
            return FromKeys[left] < FromKeys[right];
        case SubjectColumn:
            return SubjectKeys[left] < SubjectKeys[right];
        case SizeColumn:
            return Rows[left].Size < Rows[right].Size;
        default:
            return false;
    }
}

bool TMessageListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the date column's tick can be changed; other roles and columns are refused, so the view
    // offers no editing.
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != DateColumn) {
        return false;
    }
    const auto row = static_cast<size_t>(index.row());
    // SetChosen ignores a tick that is already as asked, but the change is still counted as by
    // hand and reported.
    SetChosen(row, static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked);
    // Any click means the ticks no longer simply follow the rules, and ChosenByHand says so from
    // then on.
    ByHand = true;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit ChosenChanged();
    return true;
}

Qt::ItemFlags TMessageListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == DateColumn) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

QVariant TMessageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        // Vertical headings and other roles fall to Qt's defaults.
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
        case DateColumn:
            return QString::fromStdString(Tr("Date"));
        case FromColumn:
            return QString::fromStdString(Tr("From"));
        case SubjectColumn:
            return QString::fromStdString(Tr("Subject"));
        case SizeColumn:
            return QString::fromStdString(Tr("Size"));
        default:
            return {};
    }
}

void TMessageListModel::Append(std::vector<TMailboxMessage> messages) {
    if (messages.empty()) {
        return;
    }
    // The choices are made before the messages are moved into Rows, so that NoteKeptAgainstRules
    // can compare them with the rules over the same batch.
    const std::vector<bool> choices = ArrivingChoices(messages);
    NoteKeptAgainstRules(messages, choices);
    const int first = static_cast<int>(Rows.size());
    // The last index is inclusive: three messages added to ten rows insert rows 10 to 12.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(messages.size()) - 1);
    for (size_t i = 0; i < messages.size(); ++i) {
        if (!messages[i].Summary.Date) {
            ++WithoutDate;
        }
        // The raw text is cut before the keys are made, so the subject key comes from what the row
        // keeps.
        KeepShownRaw(messages[i].Summary.Raw);
        FromKeys.push_back(TSelection::CaseFolded(FromText(messages[i].Summary).toStdString()));
        SubjectKeys.push_back(TSelection::CaseFolded(SubjectText(messages[i].Summary).toStdString()));
        Rows.push_back(std::move(messages[i]));
        // Each row starts unticked and is ticked through SetChosen, so that its size enters
        // ChosenOctets only once.
        Chosen.push_back(false);
        SetChosen(Rows.size() - 1, choices[i]);
    }
    endInsertRows();
    emit ChosenChanged();
}

void TMessageListModel::ExpectRows(size_t count) {
    // The reservation is capped at MostRowsExpected, whatever count the server gave.
    const size_t rows = std::min(count, MostRowsExpected);
    Rows.reserve(rows);
    FromKeys.reserve(rows);
    SubjectKeys.reserve(rows);
    Chosen.reserve(rows);
}

void TMessageListModel::NoteKeptAgainstRules(const std::vector<TMailboxMessage>& messages,
                                             const std::vector<bool>& choices) {
    // Under "keep the newest" a message's fate depends on the whole list:
    // FinishLoad compares then.
    if (ChoiceOrigin != TOrigin::Kept || ByHand || KeptDiffersFromRules || !Selection.HasRules() ||
        Selection.KeepNewest) {
        return;
    }
    // Once a batch differs, the flag stays set, and the early return skips comparing any later
    // batch.
    KeptDiffersFromRules = choices != Selection.Choose(messages, SelectionTime);
}

std::vector<bool> TMessageListModel::ArrivingChoices(const std::vector<TMailboxMessage>& messages) {
    switch (ChoiceOrigin) {
        case TOrigin::Rules:
            // Under "keep the newest" the arriving rows stay unticked; FinishLoad applies the
            // rules once the list is complete.
            if (!Selection.KeepNewest) {
                return Selection.Choose(messages, SelectionTime);
            }
            break;
        case TOrigin::Kept: {
            std::vector<bool> choices;
            choices.reserve(messages.size());
            for (const TMailboxMessage& message : messages) {
                // Each message is ticked only if Kept admits it, so mail that arrived since the
                // last reading comes in unticked.
                choices.push_back(Kept->Admit(message));
            }
            return choices;
        }
        case TOrigin::Nothing:
            break;
    }
    // Under TOrigin::Nothing, and under rules that keep the newest, every arriving row comes in
    // unticked.
    return std::vector<bool>(messages.size(), false);
}

void TMessageListModel::Clear() {
    EmptyRows();
    ChoiceOrigin = TOrigin::Nothing;
    Kept.reset();
    Selection = TSelection();
    SelectionTime = {};
    ByHand = false;
    emit ChosenChanged();
}

void TMessageListModel::ClearKeepingChoice() {
    // Kept is built from Rows and Chosen before EmptyRows clears them; the other order would
    // remember an empty list.
    Kept.emplace(Rows, Chosen);
    ChoiceOrigin = TOrigin::Kept;
    KeptDiffersFromRules = false;
    EmptyRows();
    emit ChosenChanged();
}

void TMessageListModel::EmptyRows() {
    // A reset, not a removal of rows, so that a view of 100,000 rows drops them in one step.
    beginResetModel();
    Rows.clear();
    FromKeys.clear();
    SubjectKeys.clear();
    Chosen.clear();
    ChosenMessages = 0;
    ChosenOctets = 0;
    WithoutDate = 0;
    endResetModel();
}

void TMessageListModel::FinishLoad(bool complete, TSelection::TTime now) {
    // An incomplete list under "keep the newest" keeps its arriving ticks (none), since the newest
    // of part of a mailbox is not the newest of all of it.
    if (ChoiceOrigin == TOrigin::Rules && Selection.KeepNewest && complete) {
        Apply(Selection, now);
        return;
    }
    if (ChoiceOrigin != TOrigin::Kept) {
        return;
    }
    // The rows came in with their ticks shown; only those unticked here
    // are told to the views. Telling every row would make the sort proxy
    // look at 100,000 rows again in one step of the window's thread.
    std::optional<size_t> firstUnticked;
    size_t lastUnticked = 0;
    for (size_t row = 0; row < Rows.size(); ++row) {
        // A ticked row that Kept reports as Repeated is unticked.
        if (Chosen[row] && Kept->Repeated(Rows[row])) {
            SetChosen(row, false);
            // value_or keeps the first row unticked; lastUnticked follows the latest.
            firstUnticked = firstUnticked.value_or(row);
            lastUnticked = row;
        }
    }
    // Whether the rules can still be named for what is chosen, needed only
    // while they could. The batches were compared with the rules as they
    // arrived, and a row unticked here differs either way (the rules chose
    // it, or it came in ticked when they did not), so only "keep the
    // newest" needs a pass of the rules over every row.
    if (!ByHand && Selection.HasRules()) {
        ByHand = Selection.KeepNewest ? Chosen != Selection.Choose(Rows, SelectionTime)
                                      : KeptDiffersFromRules || firstUnticked.has_value();
    }
    if (firstUnticked) {
        // One signal spans the first to the last unticked row, rows between them included, rather
        // than one signal per row.
        emit dataChanged(index(static_cast<int>(*firstUnticked), DateColumn),
                         index(static_cast<int>(lastUnticked), DateColumn), {Qt::CheckStateRole});
    }
    emit ChosenChanged();
}

void TMessageListModel::Apply(const TSelection& selection, TSelection::TTime now) {
    // The rules replace whatever chose before: the kept ticks are dropped and the by-hand mark is
    // cleared.
    Selection = selection;
    SelectionTime = now;
    ChoiceOrigin = TOrigin::Rules;
    Kept.reset();
    ByHand = false;
    // Choose gives one flag per row, in row order.
    const std::vector<bool> choices = Selection.Choose(Rows, now);
    for (size_t row = 0; row < Rows.size(); ++row) {
        SetChosen(row, choices[row]);
    }
    ChosenRowsChanged();
}

void TMessageListModel::ChosenRowsChanged() {
    if (!Rows.empty()) {
        // An empty list sends no dataChanged, since index(-1, …) would not be a valid index.
        emit dataChanged(index(0, DateColumn), index(static_cast<int>(Rows.size()) - 1, DateColumn),
                         {Qt::CheckStateRole});
    }
    emit ChosenChanged();
}

void TMessageListModel::ChooseExactly(const std::vector<bool>& chosen) {
    for (size_t row = 0; row < Rows.size(); ++row) {
        // Rows beyond the end of `chosen` are unticked, so a shorter vector clears the rest.
        SetChosen(row, row < chosen.size() && chosen[row]);
    }
    ByHand = true;
    if (!Rows.empty()) {
        emit dataChanged(index(0, DateColumn), index(static_cast<int>(Rows.size()) - 1, DateColumn),
                         {Qt::CheckStateRole});
    }
    emit ChosenChanged();
}

std::vector<TMailboxMessage> TMessageListModel::ChosenList() const {
    std::vector<TMailboxMessage> chosen;
    // ChosenMessages is kept in step by SetChosen, so the reservation is exact.
    chosen.reserve(ChosenMessages);
    for (size_t row = 0; row < Rows.size(); ++row) {
        if (Chosen[row]) {
            chosen.push_back(Rows[row]);
        }
    }
    return chosen;
}

void TMessageListModel::SetChosen(size_t row, bool chosen) {
    // An unchanged tick returns here, which keeps the counts from being added or taken twice.
    if (Chosen[row] == chosen) {
        return;
    }
    Chosen[row] = chosen;
    // A size the server did not list (-1) adds nothing.
    const int64_t size = Rows[row].Size > 0 ? Rows[row].Size : 0;
    if (chosen) {
        ++ChosenMessages;
        ChosenOctets += size;
    } else {
        --ChosenMessages;
        ChosenOctets -= size;
    }
}

std::string TMessageListModel::ChosenText(size_t count, int64_t size) {
    // The count is given twice: once to pick the plural form, and once as the grouped number that
    // is shown.
    return TrPluralFormat("{0} chosen, {1}", "{0} chosen, {1}", count, GroupedNumber(static_cast<int64_t>(count)),
                          MegabyteSize(size));
}

std::string TMessageListModel::SizeText(int64_t size) {
    // Any negative size shows as "?"; zero and above go to ApproximateSize.
    return size < 0 ? "?" : ApproximateSize(size);
}

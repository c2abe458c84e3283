#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/KeptChoice.h"
#include "mail/MailboxMessage.h"
#include "mail/Selection.h"

// The messages of a mailbox as the list window shows them: one row per
// message in the order the server numbers them, columns date, from, subject
// and size, and a tick in the first column for each message chosen.
//
// The rows come in batches while the overview reads the headers (Append); a
// view above a sort/filter proxy sorts by SortRole, which gives the date as
// seconds (a message without a usable date sorts first), the size in octets
// and the texts folded to lower case, so that the order is the values' order
// and not that of their display.
//
// Nothing is chosen until the person says so: the rules (Apply: TSelection
// over every row) or their own ticks. When the list is read again, the ticks
// carry over to the messages still there (ClearKeepingChoice, TKeptChoice)
// and mail that arrived meanwhile comes in unticked: the rules are not
// applied again by themselves. The count and the size of the chosen messages
// are kept as they change, so "N chosen, X MB" costs nothing to show.
// Server text is shown visibly: control characters written out.
class TMessageListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn { DateColumn, FromColumn, SubjectColumn, SizeColumn, ColumnCount };
    // What ticks the rows that arrive: nothing (only the person's clicks),
    // the rules last applied, or the ticks of the list before it was read
    // again.
    enum class TOrigin { Nothing, Rules, Kept };
    static constexpr int SortRole = Qt::UserRole;

    explicit TMessageListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Adds the messages after those already in. They are chosen as Origin()
    // says: not at all; as the rules last applied choose them (under "keep
    // the newest N", which depends on every message, not until FinishLoad);
    // or when they were ticked before the list was read again.
    void Append(std::vector<TMailboxMessage> messages);
    // The list is about to hold `count` rows (the count the server gave):
    // room for them is made now, so that rows arriving later never move the
    // ones already in. Moving 65,000 messages to a larger array would hold
    // the window's thread for tens of milliseconds in the middle of a load.
    // A count beyond MostRowsExpected makes room for that many only: a
    // server's word is no reason to take gigabytes.
    void ExpectRows(size_t count);
    static constexpr size_t MostRowsExpected = 1000000;
    // The most of an unreadable header's text a row keeps (octets, cut
    // before a character that does not fit, and marked "…"): what its tool
    // tip shows; its cell shows the start of that. A summary holds up to
    // 16 KiB of such text, which a mailbox of broken headers would keep for
    // every row.
    static constexpr size_t RawKept = 2048;
    // Empties the list and forgets what was chosen and by which rules (a list
    // of another mailbox starts): nothing is chosen until the person says so.
    void Clear();
    // Empties the list for a new reading of the same mailbox, remembering
    // which messages are ticked: those come in ticked again, nothing else.
    void ClearKeepingChoice();
    // The reading of the list has ended (`complete`: every message is in).
    // Rows that share an identity are unticked when the ticks were kept;
    // "keep the newest" is applied over the complete list.
    void FinishLoad(bool complete, TSelection::TTime now);
    // Chooses exactly the messages the selection chooses at `now`; the
    // person's own ticks and the ticks kept from before are replaced.
    void Apply(const TSelection& selection, TSelection::TTime now);
    // Chooses exactly the rows whose flag is set (one a row), as the
    // person's own ticks: how a bar of the space view chooses its group.
    void ChooseExactly(const std::vector<bool>& chosen);

    // Whether the row's sender or subject contains `foldedText` (UTF-8
    // folded by TSelection::CaseFolded, as the rules fold it): the filter's test, on the
    // sort keys, so that a key typed into the filter looks at 100,000 rows
    // without making a display text for any.
    bool TextContains(size_t row, const std::string& foldedText) const;
    // Whether `left` sorts before `right` by that column: the order SortRole
    // gives, without making a QVariant for either side.
    bool Less(size_t left, size_t right, int column) const;

    TOrigin Origin() const noexcept { return ChoiceOrigin; }
    // The rules last applied; none (every message) before any was.
    const TSelection& Applied() const noexcept { return Selection; }
    // Whether the ticks are no longer exactly what the rules last applied
    // choose: a tick was changed by hand, or the list was read again and
    // differs (mail that arrived, the newest that changed).
    bool ChosenByHand() const noexcept { return ByHand; }
    const std::vector<TMailboxMessage>& Messages() const noexcept { return Rows; }
    bool IsChosen(size_t row) const { return Chosen[row]; }
    size_t ChosenCount() const noexcept { return ChosenMessages; }
    int64_t ChosenSize() const noexcept { return ChosenOctets; }
    // The messages that have no usable date.
    size_t WithoutDateCount() const noexcept { return WithoutDate; }
    // The chosen messages, in number order: what a deletion is given.
    std::vector<TMailboxMessage> ChosenList() const;

    // "1,234 chosen, 56.7 MB" (MB of 1024 × 1024 octets), in the user's way
    // of writing numbers.
    static std::string ChosenText(size_t count, int64_t size);
    // "12.3 KB", "4.5 MB", "812 bytes" (ApproximateSize); "?" for a size the
    // server did not list.
    static std::string SizeText(int64_t size);

signals:
    // The chosen count or size changed.
    void ChosenChanged();

private:
    void SetChosen(size_t row, bool chosen);
    // Whether each of `messages`, arriving, is chosen, as Origin() says.
    std::vector<bool> ArrivingChoices(const std::vector<TMailboxMessage>& messages);
    // Under kept ticks: whether the arriving ticks differ from what the
    // rules last applied would choose, batch by batch, so that the end of
    // the load need not pass the rules over every row in one step.
    void NoteKeptAgainstRules(const std::vector<TMailboxMessage>& messages, const std::vector<bool>& choices);
    void EmptyRows();
    // Tells the view and the count that any row's tick may have changed.
    void ChosenRowsChanged();
    QVariant DisplayText(const TMailboxMessage& message, int column) const;
    QVariant SortKey(size_t row, int column) const;

    std::vector<TMailboxMessage> Rows;
    // The texts' sort keys, made once per row (folded by
    // TSelection::CaseFolded, UTF-8, whose byte order is the order of the
    // characters): sorting 100,000 rows makes
    // about 1.7 million comparisons, and neither a display text nor a QString
    // comparison for each would leave the window answering.
    std::vector<std::string> FromKeys;
    std::vector<std::string> SubjectKeys;
    std::vector<bool> Chosen;
    TOrigin ChoiceOrigin = TOrigin::Nothing;
    std::optional<TKeptChoice> Kept;  // while ChoiceOrigin is Kept
    TSelection Selection;
    TSelection::TTime SelectionTime{};
    size_t ChosenMessages = 0;
    int64_t ChosenOctets = 0;
    size_t WithoutDate = 0;
    bool ByHand = false;
    bool KeptDiffersFromRules = false;  // while ChoiceOrigin is Kept
};

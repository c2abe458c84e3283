#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mail/ChoiceStream.h"
#include "mail/MailboxGroups.h"
#include "mail/MailboxMessage.h"
#include "mail/Selection.h"

// What "purlox-cli list --by KIND" prints: the messages the selection
// chooses, grouped (TMailboxGroups), the most octets first, as a table or as
// one JSON object a group, and a closing line with the rules in words.
//
// A group's share is of the octets of the whole mailbox, so that a narrowed
// listing still says how much of the mailbox it would free.
//
// The JSON objects have these fields, in this order, always: group (the
// address, domain, month as 2026-11 or size band; null for the messages
// without a usable sender, date or size), name (by sender only: the display
// name), messages, bytes, share (0 to 1), oldest and newest (ISO 8601 UTC
// or null).
//
// Table cells are made printable (Printable), so that no server can move
// the cursor or change the terminal.
class TGroupListing {
public:
    using TTime = TSelection::TTime;

    TGroupListing(TGroupKind kind, const std::vector<TMailboxMessage>& messages, const TSelection& selection,
                  TTime now);
    // Empty, to be filled as the overview is read: AddChosen with each
    // message the selection chose, then CountMailbox with the whole mailbox.
    TGroupListing(TGroupKind kind, TSelection selection);

    void AddChosen(const TMailboxMessage& message);
    void CountMailbox(const TChoiceTally& tally);

    // The heading and a line a group; with `bars`, each share also drawn as
    // a bar of block characters (for a terminal).
    std::string Table(bool bars) const;
    std::string JsonLines() const;
    // "7 of 14 messages in 3 groups by sender: older than 30 days. 3 have no usable date."
    std::string ClosingLine() const;

    // A share (0 to 1) as a bar of `width` cells, in eighths of a cell,
    // padded with blanks to `width`.
    static std::string Bar(double share, size_t width);

private:
    double ShareOf(const TMailboxGroup& group) const;

    TMailboxGroups Groups;
    TSelection Selection;
    int64_t MailboxBytes = 0;
    size_t MailboxMessages = 0;
    size_t Undated = 0;
};

#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "mail/MailboxMessage.h"
#include "mail/Selection.h"
#include "net/MailboxOverview.h"

// What "purlox-cli list" prints: the messages of an overview that the
// selection chooses, as a table (date, size, from, subject) or as one JSON
// object a line, and a closing line with the rules in words. Each header is
// summarised as it arrives and its text let go, so that the listing of a
// large mailbox holds only summaries.
//
// The JSON objects have the same fields, in this order, always: number, uid,
// size, date (ISO 8601 UTC or null), from_name, from_address, subject,
// message_id, readable (false for a header that could not be read) and
// raw_header (its text, control characters written out, or null; null too
// when the server did not give the header), then "truncated":true for a
// header cut at the bound, and only then. Strings are UTF-8 with every
// character that MustBeWrittenOut (platform/core/SysUtils.h: controls and
// bidirectional controls) escaped as \uXXXX; bytes of a unique id that are
// not ASCII are written as \u00XX.
//
// Table cells are made printable (Printable), so that no server can move the
// cursor, change the terminal or turn a line around; a header cut at the
// bound reads "(truncated header)" before its subject, and one the server did
// not give leaves the row its number and size.
class TMailboxListing {
public:
    using TTime = TSelection::TTime;

    TMailboxListing(TSelection selection, bool json);

    // Keeps the summary of a message read by the overview.
    void Add(const TOverviewMessage& message);

    // The chosen messages as of `now`: the table with its heading, or the JSON lines.
    std::string Output(TTime now) const;
    // "7 of 14 messages listed: older than 30 days. 3 have no usable date."
    std::string ClosingLine(TTime now) const;

    const std::vector<TMailboxMessage>& Messages() const noexcept { return Kept; }

    // 2026-11-29T03:00:00Z.
    static std::string IsoDate(TTime time);
    // A JSON string literal, quotes included.
    // `utf8`: the text is known to be valid UTF-8 (a summary's field); otherwise
    // every byte outside ASCII is written as \u00XX.
    static std::string JsonString(const std::string& text, bool utf8);

private:
    std::string TableRow(const TMailboxMessage& message) const;
    std::string JsonLine(const TMailboxMessage& message) const;

    TSelection Selection;
    bool Json;
    std::vector<TMailboxMessage> Kept;
};

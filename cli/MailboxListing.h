#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "mail/ChoiceStream.h"
#include "mail/MailboxMessage.h"
#include "mail/Selection.h"
#include "net/MailboxOverview.h"

class TConsole;
class TProgressDisplay;

// What "purlox-cli list" prints: the messages of an overview that the
// selection chooses, as a table (date, size, from, subject) or as one JSON
// object a line, and a closing line with the rules in words. The listing is
// written as the overview reads it: each header is summarised as it arrives,
// its text let go, and its row written as soon as the selection has chosen it
// (TChoiceStream: at once, or under "keep the newest N" once N newer ones have
// come); the summaries of the others are let go at once. The table's columns
// have fixed widths, so no row waits for the ones after it.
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
    // Where the rows go, a row or a few at a time.
    using TWrite = std::function<void(std::string_view text)>;

    enum class TForm { Table, Json };

    // `write` empty: no rows, only the choice (for a caller that needs the
    // chosen messages, which go to `alsoChosen` too).
    TMailboxListing(TSelection selection, TForm form, TTime now, TWrite write,
                    TChoiceStream::TOnChosen alsoChosen = {});
    // Rows to standard output: on one terminal the live progress line on
    // standard error is cleared before them (the next progress draws it
    // again); rows going to a file or a pipe leave it standing.
    static TWrite ToStandardOutput(TConsole& console, TProgressDisplay& display);
    // Its stream hands rows back to this listing.
    TMailboxListing(const TMailboxListing&) = delete;
    TMailboxListing& operator=(const TMailboxListing&) = delete;

    // Summarises a message read by the overview and writes what is chosen so far.
    void Add(const TOverviewMessage& message);
    // The overview has read every message: writes the rows held back for
    // "keep the newest", and the table's heading when no row came.
    void Finish();
    // "7 of 14 messages listed: older than 30 days. 3 have no usable date."
    std::string ClosingLine() const;

    const TChoiceTally& Tally() const noexcept { return Choice.Tally(); }

    // The message as a listing knows it: its header summarised.
    static TMailboxMessage MessageOf(const TOverviewMessage& message);
    // 2026-11-29T03:00:00Z.
    static std::string IsoDate(TTime time);
    // A JSON string literal, quotes included.
    // `utf8`: the text is known to be valid UTF-8 (a summary's field); otherwise
    // every byte outside ASCII is written as \u00XX.
    static std::string JsonString(const std::string& text, bool utf8);

private:
    void Write(const TMailboxMessage& message);
    void WriteHeading();
    std::string TableRow(const TMailboxMessage& message) const;
    std::string JsonLine(const TMailboxMessage& message) const;

    TSelection Selection;
    TForm Form;
    TWrite WriteText;
    TChoiceStream::TOnChosen AlsoChosen;
    TChoiceStream Choice;
    bool HeadingWritten = false;
};

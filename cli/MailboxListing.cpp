/*
 * Turns the messages an overview reads into listing output: one table row or JSON object for each
 * message the selection chooses. Add converts each overview message into a TMailboxMessage with a
 * summarised header and hands it to the TChoiceStream. The stream calls back Write for each
 * message it chooses, either at once or during Finish for the rows it held back. Write gives every
 * chosen message to AlsoChosen and, when a writer exists, emits the heading lazily before the
 * first row. HeadingWritten is the state shared by Write, WriteHeading and Finish, so the heading
 * appears at most once.
 */
#include "cli/MailboxListing.h"

#include <cstdio>

#include "cli/Console.h"
#include "cli/ProgressDisplay.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"

namespace {

constexpr size_t FromColumn = 28;
constexpr size_t RawShown = 60;

// At most `count` characters of UTF-8 text (a character that does not fit is
// left out whole), padded with blanks to `count` when `pad`.
std::string Column(const std::string& text, size_t count, bool pad) {
    std::string result;
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A byte of the form 10xxxxxx continues a UTF-8 character and any other byte starts one,
        // so counting starting bytes counts characters; the loop stops before the starting byte
        // that would exceed count. Example: "héllo" with count 2 copies h and both bytes of é,
        // then stops at the first l.
        const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts && ++characters > count) {
            break;
        }
        result += text[i];
    }
    if (pad && characters < count) {
        result.append(count - characters, ' ');
    }
    return result;
}

std::string TableDate(const std::optional<TMailboxListing::TTime>& date) {
    if (!date) {
        // TRANSLATORS: in the date column; 16 characters wide, blanks included.
        return Tr("no date         ");
    }
    const std::string iso = TMailboxListing::IsoDate(*date);
    // IsoDate gives YYYY-MM-DDThh:mm:ssZ; the first ten characters are the day and the five from
    // offset 11 are hours and minutes, which with the blank fill the 16-character date column.
    return iso.substr(0, 10) + " " + iso.substr(11, 5);
}

std::string ShortSize(int64_t size) {
    char text[32];
    if (size < 0) {
        return "?";
    }
    if (size < 1024) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(size));
    } else if (size < 1024 * 1024) {
        // Rounded to the nearest K: 1536 gives (1536+512)/1024 = 2, so "2K". Just below 1 MiB,
        // 1048575 gives 1024, and "1024K" still fits the six-wide column.
        std::snprintf(text, sizeof text, "%lldK", static_cast<long long>((size + 512) / 1024));
    } else if (size < 1024LL * 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1fM", static_cast<double>(size) / (1024.0 * 1024));
    } else {
        std::snprintf(text, sizeof text, "%.1fG", static_cast<double>(size) / (1024.0 * 1024 * 1024));
    }
    return text;
}

std::string RightAligned(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// "\u001b", "\u009b", "\u202e": a character as JSON writes it by its code.
std::string JsonEscape(char32_t code) {
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
    return escape;
}

std::string JsonNullable(const std::string& text, bool present, bool utf8) {
    return present ? TMailboxListing::JsonString(text, utf8) : "null";
}

}  // namespace

// Members are initialised in declaration order, and Selection is declared before Choice, so the
// copy kept for ClosingLine is taken before the parameter is moved into the stream. The stream's
// callback captures this, which is why a listing can be neither copied nor moved.
TMailboxListing::TMailboxListing(TSelection selection, TForm form, TTime now, TWrite write,
                                 TChoiceStream::TOnChosen alsoChosen)
    : Selection(selection),
      Form(form),
      WriteText(std::move(write)),
      AlsoChosen(std::move(alsoChosen)),
      Choice(std::move(selection), now, [this](const TMailboxMessage& message) { Write(message); }) {}

TMailboxMessage TMailboxListing::MessageOf(const TOverviewMessage& message) {
    return {message.Number, message.Uid, message.Size,
            message.HeaderRead ? TMessageSummary::FromHeaderText(message.HeaderText, message.HeaderCut)
                               : TMessageSummary::WithoutHeader()};
}

void TMailboxListing::Add(const TOverviewMessage& message) {
    Choice.Add(MessageOf(message));
}

void TMailboxListing::Finish() {
    // Held-back rows are written first, each through Write, which puts the heading before them.
    // The WriteHeading call after them only does anything when no row came at all.
    Choice.Finish();
    WriteHeading();
}

void TMailboxListing::Write(const TMailboxMessage& message) {
    // AlsoChosen runs even without a writer, which is how a grouping receives the chosen messages
    // while no rows are printed.
    if (AlsoChosen) {
        AlsoChosen(message);
    }
    if (WriteText) {
        WriteHeading();
        WriteText(Form == TForm::Json ? JsonLine(message) : TableRow(message));
    }
}

void TMailboxListing::WriteHeading() {
    if (HeadingWritten || !WriteText) {
        return;
    }
    HeadingWritten = true;
    if (Form == TForm::Table) {
        // TRANSLATORS: the headings of the table's first columns; keep each heading within its column (the
        // dates are 16 characters wide, the sizes 6, right-aligned), so that the rows line up under them.
        WriteText(Tr("     #  date (UTC)          size  ") + Column(Tr("from"), FromColumn, true) + "  " + Tr("subject") +
                  "\n");
    }
}

std::string TMailboxListing::IsoDate(TTime time) {
    // Flooring to whole days, rather than truncating, keeps the remainder non-negative, so a time
    // before 1970 still gets its own day and a time of day from 00:00:00 to 23:59:59.
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day ymd(day);
    const std::chrono::hh_mm_ss<std::chrono::seconds> clock(time - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long long>(clock.hours().count()), static_cast<long long>(clock.minutes().count()),
                  static_cast<long long>(clock.seconds().count()));
    return text;
}

std::string TMailboxListing::JsonString(const std::string& text, bool utf8) {
    std::string result = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        const TUtf8Char character = byte >= 0x80 && !utf8 ? TUtf8Char{} : Utf8CharAt(text, i);
        if (c == '"' || c == '\\') {
            result += '\\';
            result += c;
        } else if (character.Length == 0) {
            // A byte outside UTF-8 (or any byte of a text not known to be
            // UTF-8) stands for the character of its value.
            result += JsonEscape(byte);
        } else if (MustBeWrittenOut(character.Code)) {
            result += JsonEscape(character.Code);
            i += character.Length - 1;
        } else {
            result.append(text, i, character.Length);
            i += character.Length - 1;
        }
    }
    return result + "\"";
}

std::string TMailboxListing::TableRow(const TMailboxMessage& message) const {
    const TMessageSummary& summary = message.Summary;
    const std::string from = summary.FromName.empty() ? summary.FromAddress : summary.FromName;
    // A header the server did not give leaves the size alone in the row.
    std::string subject = summary.Readable || !summary.HeaderRead
                              ? summary.Subject
                              : Tr("(unreadable header) ") + Column(summary.Raw, RawShown, false);
    if (summary.Truncated) {
        subject.insert(0, Tr("(truncated header) "));
    }
    // Printable is applied before Column, so the width counts characters as they will be printed.
    return RightAligned(std::to_string(message.Number), 6) + "  " + TableDate(summary.Date) + "  " +
           RightAligned(ShortSize(message.Size), 6) + "  " + Column(Printable(from), FromColumn, true) + "  " +
           Printable(subject) + "\n";
}

std::string TMailboxListing::JsonLine(const TMailboxMessage& message) const {
    const TMessageSummary& summary = message.Summary;
    return "{\"number\":" + std::to_string(message.Number) +
           ",\"uid\":" + JsonNullable(message.Uid, !message.Uid.empty(), false) +
           ",\"size\":" + (message.Size < 0 ? std::string("null") : std::to_string(message.Size)) +
           ",\"date\":" + (summary.Date ? JsonString(IsoDate(*summary.Date), true) : std::string("null")) +
           ",\"from_name\":" + JsonString(summary.FromName, true) +
           ",\"from_address\":" + JsonString(summary.FromAddress, true) +
           ",\"subject\":" + JsonString(summary.Subject, true) +
           ",\"message_id\":" + JsonString(summary.MessageId, true) +
           ",\"readable\":" + (summary.Readable ? "true" : "false") +
           ",\"raw_header\":" + JsonNullable(summary.Raw, !summary.Readable && summary.HeaderRead, false) +
           (summary.Truncated ? ",\"truncated\":true" : "") + "}\n";
}

TMailboxListing::TWrite TMailboxListing::ToStandardOutput(TConsole& console, TProgressDisplay& display) {
    const bool oneTerminal = console.OutputIsTerminal();
    return [&console, &display, oneTerminal](std::string_view rows) {
        if (oneTerminal) {
            display.Clear();
        }
        console.Out(rows);
    };
}

std::string TMailboxListing::ClosingLine() const {
    const TChoiceTally& tally = Choice.Tally();
    // TRANSLATORS: {0} of {1} messages; {2} says what chose them ("older than 30 days"). English keeps
    // "messages" for one as well.
    return TrPluralFormat("{0} of {1} messages listed: {2}.", "{0} of {1} messages listed: {2}.", tally.Messages,
                          tally.Chosen, tally.Messages, Printable(Selection.DescribeInUsersLanguage())) +
           " " + TrPluralFormat("{0} has no usable date.", "{0} have no usable date.", tally.Undated, tally.Undated);
}

/*
 * Builds the grouped listing of chosen messages. Messages reach it either all at once, through a
 * TChoiceStream in the first constructor, or one by one through AddChosen; CountMailbox records
 * the whole mailbox's octets, messages and undated count. Table and JsonLines walk the groups in
 * ByBytes order and give each a share of the mailbox's octets, and ClosingLine sums it up in
 * words. Bar draws a share in eighths of a block cell for the table.
 */
#include "cli/GroupListing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/MailboxListing.h"
#include "platform/core/Amounts.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"

namespace {

// Cells of a bar in the table; the heading leaves this many plus two blanks for the bar column.
constexpr size_t BarWidth = 20;

// The last column's heading, and what the closing line groups "by".
std::string HeadingOf(TGroupKind kind) {
    switch (kind) {
        case TGroupKind::Sender:
            return Tr("sender");
        case TGroupKind::Domain:
            return Tr("domain");
        case TGroupKind::Month:
            return Tr("month");
        case TGroupKind::Size:
            return Tr("size band");
    }
    // Reached only for a kind outside the four cases; the heading is then empty.
    return std::string();
}

// Padded to `width` characters of UTF-8: a French "1 234" has a three-octet
// separator.
std::string PaddedLeft(const std::string& text, size_t width) {
    // Counts characters as the bytes that are not UTF-8 continuation bytes (10xxxxxx): seven
    // octets with a three-octet separator count as 5, so a width of 10 adds 5 blanks; text as wide
    // as the width or wider is returned as it is.
    const size_t characters = static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    return characters >= width ? text : std::string(width - characters, ' ') + text;
}

std::string Day(const std::optional<TMailboxGroup::TTime>& date) {
    // The first 10 characters of the ISO form are the day; a missing date is a dash padded to the
    // same 10 so the columns stay aligned.
    return date ? TMailboxListing::IsoDate(*date).substr(0, 10) : std::string("-         ");
}

std::string JsonDate(const std::optional<TMailboxGroup::TTime>& date) {
    return date ? TMailboxListing::JsonString(TMailboxListing::IsoDate(*date), true) : std::string("null");
}

std::string Percent(double share) {
    // E.g. 0.1234 becomes 12.34 with one decimal, padded on the left to 5 characters, then " %".
    return PaddedLeft(DecimalNumber(share * 100, 1), 5) + " %";
}

}  // namespace

TGroupListing::TGroupListing(TGroupKind kind, const std::vector<TMailboxMessage>& messages, const TSelection& selection,
                             TTime now)
    : TGroupListing(kind, selection) {
    // Each message the selection chooses goes to AddChosen; Finish runs before the tally is read
    // into CountMailbox.
    TChoiceStream choice(selection, now, [this](const TMailboxMessage& message) { AddChosen(message); });
    for (const TMailboxMessage& message : messages) {
        choice.Add(message);
    }
    choice.Finish();
    CountMailbox(choice.Tally());
}

TGroupListing::TGroupListing(TGroupKind kind, TSelection selection) : Groups(kind), Selection(std::move(selection)) {}

void TGroupListing::AddChosen(const TMailboxMessage& message) {
    Groups.Add(message);
}

void TGroupListing::CountMailbox(const TChoiceTally& tally) {
    MailboxBytes = tally.Octets;
    MailboxMessages = tally.Messages;
    Undated = tally.Undated;
}

double TGroupListing::ShareOf(const TMailboxGroup& group) const {
    // An empty mailbox (0 octets) gives every group a share of 0 instead of dividing by zero.
    return MailboxBytes > 0 ? static_cast<double>(group.Bytes) / static_cast<double>(MailboxBytes) : 0.0;
}

std::string TGroupListing::Bar(double share, size_t width) {
    // U+2588 FULL BLOCK, then the left seven eighths down to one eighth.
    static const char* const Eighths[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
    // The clamp keeps the cells used within `width`, so the padding below can't go negative.
    const double clamped = std::clamp(share, 0.0, 1.0);
    // Counts eighths: share 0.33 at width 20 gives lround(52.8) = 53, i.e. 6 full blocks and
    // Eighths[5]; 7 cells are used and 13 blanks follow.
    const auto cells = static_cast<size_t>(std::lround(clamped * static_cast<double>(width * 8)));
    std::string bar;
    for (size_t i = 0; i < cells / 8; ++i) {
        bar += "█";
    }
    bar += Eighths[cells % 8];
    // A partial eighth takes a cell of its own, so it counts as used; a remainder of 0 adds the
    // empty string and no cell.
    const size_t used = cells / 8 + (cells % 8 > 0 ? 1 : 0);
    bar.append(width - used, ' ');
    return bar;
}

std::string TGroupListing::Table(bool bars) const {
    // Without bars the heading has no gap, matching rows that leave out the bar column.
    const std::string barGap = bars ? std::string(BarWidth + 2, ' ') : std::string();
    // TRANSLATORS: column headings, right-aligned over the sizes (10 characters) and shares (7), keeping the
    // two blanks after each.
    std::string text = Tr("      size    share  ") + barGap +
                       // TRANSLATORS: column headings: the count right-aligned in 8 characters, then the oldest and
                       // newest dates (10 characters each), each followed by two blanks.
                       Tr("messages  oldest      newest      ") + HeadingOf(Groups.Kind()) + "\n";
    // ByBytes gives indexes into Groups(), the most octets first.
    for (const size_t index : Groups.ByBytes()) {
        const TMailboxGroup& group = Groups.Groups()[index];
        text += PaddedLeft(ApproximateSize(group.Bytes), 10) + "  " + Percent(ShareOf(group)) + "  " +
                (bars ? Bar(ShareOf(group), BarWidth) + "  " : std::string()) +
                PaddedLeft(GroupedNumber(group.Messages), 8) + "  " + Day(group.Oldest) + "  " + Day(group.Newest) +
                "  " + Printable(TMailboxGroups::Label(Groups.Kind(), group)) + "\n";
    }
    return text;
}

std::string TGroupListing::JsonLines() const {
    std::string text;
    for (const size_t index : Groups.ByBytes()) {
        const TMailboxGroup& group = Groups.Groups()[index];
        char share[32];
        // The share is written with four decimals, e.g. 0.1234.
        std::snprintf(share, sizeof share, "%.4f", ShareOf(group));
        // A group without a key (no usable sender, date or size) writes null.
        text += "{\"group\":" + (group.Key ? TMailboxListing::JsonString(*group.Key, true) : std::string("null"));
        // Only a grouping by sender has the name field.
        if (Groups.Kind() == TGroupKind::Sender) {
            text += ",\"name\":" + TMailboxListing::JsonString(group.Name, true);
        }
        text += ",\"messages\":" + std::to_string(group.Messages) + ",\"bytes\":" + std::to_string(group.Bytes) +
                ",\"share\":" + share + ",\"oldest\":" + JsonDate(group.Oldest) +
                ",\"newest\":" + JsonDate(group.Newest) + "}\n";
    }
    return text;
}

std::string TGroupListing::ClosingLine() const {
    // The first sentence's plural goes by the number of groups, and the second's by the undated
    // count; {0} is the chosen messages, {1} the whole mailbox, e.g. "7 of 14 messages in 3
    // groups".
    const size_t groups = Groups.Groups().size();
    // TRANSLATORS: {0} of {1} messages in {2} groups; {3} is sender, domain, month or size band; {4} says
    // what chose the messages ("older than 30 days").
    return TrPluralFormat("{0} of {1} messages in {2} group by {3}: {4}.",
                          "{0} of {1} messages in {2} groups by {3}: {4}.", groups, Groups.TotalMessages(),
                          MailboxMessages, groups, HeadingOf(Groups.Kind()),
                          Printable(Selection.DescribeInUsersLanguage())) +
           " " + TrPluralFormat("{0} has no usable date.", "{0} have no usable date.", Undated, Undated);
}

#include "cli/GroupListing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/MailboxListing.h"
#include "report/Amounts.h"
#include "platform/core/SysUtils.h"

namespace {

constexpr size_t BarWidth = 20;

const char* HeadingOf(TGroupKind kind) {
    switch (kind) {
        case TGroupKind::Sender:
            return "sender";
        case TGroupKind::Domain:
            return "domain";
        case TGroupKind::Month:
            return "month";
        case TGroupKind::Size:
            return "size band";
    }
    return "";
}

std::string PaddedLeft(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string Day(const std::optional<TMailboxGroup::TTime>& date) {
    return date ? TMailboxListing::IsoDate(*date).substr(0, 10) : std::string("-         ");
}

std::string JsonDate(const std::optional<TMailboxGroup::TTime>& date) {
    return date ? TMailboxListing::JsonString(TMailboxListing::IsoDate(*date), true) : std::string("null");
}

std::string Percent(double share) {
    char text[16];
    std::snprintf(text, sizeof text, "%5.1f %%", share * 100);
    return text;
}

}  // namespace

TGroupListing::TGroupListing(TGroupKind kind, const std::vector<TMailboxMessage>& messages,
                             const TSelection& selection, TTime now)
    : Groups(kind), Selection(selection), MailboxMessages(messages.size()) {
    const std::vector<bool> chosen = selection.Choose(messages, now);
    for (size_t i = 0; i < messages.size(); ++i) {
        MailboxBytes += std::max<int64_t>(messages[i].Size, 0);
        Undated += messages[i].Summary.Date ? 0 : 1;
        if (chosen[i]) {
            Groups.Add(messages[i]);
        }
    }
}

double TGroupListing::ShareOf(const TMailboxGroup& group) const {
    return MailboxBytes > 0 ? static_cast<double>(group.Bytes) / static_cast<double>(MailboxBytes) : 0.0;
}

std::string TGroupListing::Bar(double share, size_t width) {
    // U+2588 FULL BLOCK, then the left seven eighths down to one eighth.
    static const char* const Eighths[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
    const double clamped = std::clamp(share, 0.0, 1.0);
    const auto cells = static_cast<size_t>(std::lround(clamped * static_cast<double>(width * 8)));
    std::string bar;
    for (size_t i = 0; i < cells / 8; ++i) {
        bar += "█";
    }
    bar += Eighths[cells % 8];
    const size_t used = cells / 8 + (cells % 8 > 0 ? 1 : 0);
    bar.append(width - used, ' ');
    return bar;
}

std::string TGroupListing::Table(bool bars) const {
    const std::string barGap = bars ? std::string(BarWidth + 2, ' ') : std::string();
    std::string text = "      size    share  " + barGap + "messages  oldest      newest      " +
                       HeadingOf(Groups.Kind()) + "\n";
    for (const size_t index : Groups.ByBytes()) {
        const TMailboxGroup& group = Groups.Groups()[index];
        text += PaddedLeft(ApproximateSize(group.Bytes), 10) + "  " + Percent(ShareOf(group)) + "  " +
                (bars ? Bar(ShareOf(group), BarWidth) + "  " : std::string()) +
                PaddedLeft(GroupedNumber(group.Messages), 8) + "  " + Day(group.Oldest) + "  " +
                Day(group.Newest) + "  " + Printable(TMailboxGroups::Label(Groups.Kind(), group)) + "\n";
    }
    return text;
}

std::string TGroupListing::JsonLines() const {
    std::string text;
    for (const size_t index : Groups.ByBytes()) {
        const TMailboxGroup& group = Groups.Groups()[index];
        char share[32];
        std::snprintf(share, sizeof share, "%.4f", ShareOf(group));
        text += "{\"group\":" + (group.Key ? TMailboxListing::JsonString(*group.Key, true) : std::string("null"));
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
    const size_t groups = Groups.Groups().size();
    return std::to_string(Groups.TotalMessages()) + " of " + std::to_string(MailboxMessages) + " messages in " +
           std::to_string(groups) + (groups == 1 ? " group" : " groups") + " by " + HeadingOf(Groups.Kind()) +
           ": " + Printable(Selection.Describe()) + ". " + std::to_string(Undated) +
           (Undated == 1 ? " has" : " have") + " no usable date.";
}

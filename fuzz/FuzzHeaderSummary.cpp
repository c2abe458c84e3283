// The summary of a message's header (TMessageSummary::FromHeaderText) on any bytes, as a server may send them:
// it never crashes nor raises; every field is valid UTF-8, bounded by the header bound; an
// unreadable header keeps its text with no control character (C0, C1, DEL, bidirectional) left but line ends and
// tabs; a header longer than the bound is marked cut; and the rules can judge the summary.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mail/Selection.h"
#include "platform/core/SysUtils.h"

namespace {

// Aborts, naming the line of the check that failed.
void Require(bool condition, int line = __builtin_LINE()) {
    if (!condition) {
        std::fprintf(stderr, "check failed at %s:%d\n", __FILE__, line);
        std::abort();
    }
}

bool ValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xE  ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// A decoded field: valid UTF-8, and no longer than the header it came from could make it (a byte converts to at
// most three of UTF-8). Line breaks may be there (an encoded word can hold them): the output makes them visible.
void RequireField(const std::string& field) {
    Require(ValidUtf8(field));
    Require(field.size() <= 4 * TMessageSummary::MaxHeaderText);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TMessageSummary summary = TMessageSummary::FromHeaderText(text);
    RequireField(summary.FromName);
    RequireField(summary.FromAddress);
    RequireField(summary.Subject);
    RequireField(summary.MessageId);
    // Marked cut exactly when there was more than the bound.
    Require(summary.Truncated == (size > TMessageSummary::MaxHeaderText));
    Require(summary.HeaderRead);
    if (summary.Readable) {
        Require(summary.Raw.empty());
    } else {
        Require(summary.Raw.size() <= 4 * TMessageSummary::MaxHeaderText);
        for (size_t i = 0; i < summary.Raw.size(); ++i) {
            const TUtf8Char c = Utf8CharAt(summary.Raw, i);
            Require(c.Length > 0);
            Require(!MustBeWrittenOut(c.Code) || c.Code == '\r' || c.Code == '\n' || c.Code == '\t');
            i += c.Length - 1;
        }
    }
    TSelection selection;
    selection.OlderThanDays = 30;
    selection.FromContains = "a";
    selection.SubjectContains = "ß";
    selection.KeepNewest = 1;
    const std::vector<TMailboxMessage> messages{{1, "u", static_cast<int64_t>(size), summary}};
    Require(selection.Choose(messages, TSelection::TTime(std::chrono::seconds(1796083200))).size() == 1);
    return 0;
}

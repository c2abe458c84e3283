#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What a person wants to see of a message in a list, read from its header
// text (what "TOP n 0" returns, dot-unstuffing done): who sent it, its
// subject, when it was written and its Message-ID. Encoded words (RFC 2047,
// any charset iconv knows), folded lines and the dates of RFC 5322 with their
// obsolete forms and zones are decoded by GMime; every text field is UTF-8.
//
// A header that cannot be read still yields a summary: the fields that could
// be read are filled, Readable is false and Raw holds the header text with its
// control characters written out, so that it can be shown as it is. Only the
// first MaxHeaderText bytes of a header are looked at, so a summary's size is
// bounded whatever the server sent; a longer header is cut there and the
// summary says so (Truncated). A zero byte in a field is kept as the two
// characters "\0" rather than ending the field. Never throws for bad input.
struct TMessageSummary {
    using TTime = std::chrono::sys_seconds;

    // The most header text a summary reads (and keeps in Raw).
    static constexpr size_t MaxHeaderText = 16 * 1024;

    std::string FromName;
    std::string FromAddress;
    std::string Subject;
    // The Date header as a UTC time point; empty when there is none or it
    // cannot be read ("no usable date").
    std::optional<TTime> Date;
    std::string MessageId;
    // False when the header text as a whole could not be parsed.
    bool Readable = true;
    // The header text, control characters written out; kept only when
    // Readable is false.
    std::string Raw;
    // The header went on past what was read: the fields are those of its
    // first MaxHeaderText octets, and one that ran on past them is cut there.
    bool Truncated = false;
    // False when no header text was had at all (the server refused TOP):
    // every field is empty, Readable is false, and only the size is known.
    bool HeaderRead = true;

    // `cutBefore`: the text is the start of a longer header, cut by its
    // reader (at MaxHeaderText or earlier).
    static TMessageSummary FromHeaderText(std::string_view headerText, bool cutBefore = false);
    // The summary of a message whose header the server did not give.
    static TMessageSummary WithoutHeader();
};

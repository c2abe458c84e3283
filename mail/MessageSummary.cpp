#include "mail/MessageSummary.h"

#include <gmime/gmime.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "mail/GMimeRuntime.h"
#include "platform/core/SysUtils.h"

namespace {

struct TGObjectRelease {
    void operator()(gpointer object) const noexcept {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};

template <typename T>
using TGObjectPtr = std::unique_ptr<T, TGObjectRelease>;

struct TParserOptionsRelease {
    void operator()(GMimeParserOptions* options) const noexcept { g_mime_parser_options_free(options); }
};

// Servers hand out whatever the sender wrote: encoded words that break the
// rules (inside quotes, not separated by blanks) and addresses a strict parser
// refuses, and 8-bit text with no charset named, which is taken as UTF-8 when
// it is that and as Windows-1252 (the usual undeclared charset) otherwise.
std::unique_ptr<GMimeParserOptions, TParserOptionsRelease> LenientOptions() {
    std::unique_ptr<GMimeParserOptions, TParserOptionsRelease> options(g_mime_parser_options_new());
    g_mime_parser_options_set_rfc2047_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_address_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(options.get(), fallback);
    return options;
}

// GMime unfolds a field except inside a quoted string ("Folded<CR LF>
// Sender"); a reader shows it unfolded all the same (RFC 5322 unfolding: a
// line break before a blank is removed).
std::string Unfolded(std::string text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t lineBreak = text.compare(i, 2, "\r\n") == 0 ? 2 : text[i] == '\n' ? 1 : 0;
        if (lineBreak != 0 && i + lineBreak < text.size() &&
            (text[i + lineBreak] == ' ' || text[i + lineBreak] == '\t')) {
            i += lineBreak - 1;
            continue;
        }
        result += text[i];
    }
    return result;
}

// Decoded text is UTF-8 as GMime promises it, except when a charset could not
// be converted; such bytes are replaced so that every field is valid UTF-8.
std::string Utf8Of(const char* text) {
    if (text == nullptr) {
        return std::string();
    }
    if (g_utf8_validate(text, -1, nullptr)) {
        return Unfolded(text);
    }
    gchar* valid = g_utf8_make_valid(text, -1);
    std::string result(valid);
    g_free(valid);
    return Unfolded(std::move(result));
}

// The first mailbox of an address list, looking into groups too.
InternetAddressMailbox* FirstMailbox(InternetAddressList* list) {
    if (list == nullptr) {
        return nullptr;
    }
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            return INTERNET_ADDRESS_MAILBOX(address);
        }
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            if (InternetAddressMailbox* member =
                    FirstMailbox(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)))) {
                return member;
            }
        }
    }
    return nullptr;
}

void ReadFrom(GMimeMessage* message, TMessageSummary& summary) {
    InternetAddressMailbox* mailbox = FirstMailbox(g_mime_message_get_from(message));
    if (mailbox != nullptr) {
        summary.FromName = Utf8Of(internet_address_get_name(INTERNET_ADDRESS(mailbox)));
        summary.FromAddress = Utf8Of(internet_address_mailbox_get_addr(mailbox));
        return;
    }
    // A From without any address ("From: Newsletter"): what is there is
    // still the best name to show.
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    summary.FromName = Utf8Of(g_mime_header_list_get_header(headers, "From") == nullptr
                                  ? nullptr
                                  : g_mime_header_get_value(g_mime_header_list_get_header(headers, "From")));
}

void ReadDate(GMimeMessage* message, TMessageSummary& summary) {
    GDateTime* date = g_mime_message_get_date(message);
    if (date != nullptr) {
        summary.Date = TMessageSummary::TTime(std::chrono::seconds(g_date_time_to_unix(date)));
    }
}

bool HasHeaders(GMimeMessage* message) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    return headers != nullptr && g_mime_header_list_get_count(headers) > 0;
}

TGObjectPtr<GMimeMessage> ParseMessage(std::string_view text) {
    TGObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
    TGObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    const auto options = LenientOptions();
    return TGObjectPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), options.get()));
}

// GMime hands out fields as C strings, which a zero byte would end: each one
// goes through the parser as a private-use character (U+E000, which no mail
// needs) and comes out as the two characters "\0".
constexpr std::string_view ZeroByteStandIn = "\xEE\x80\x80";

std::string WithZeroBytesStoodIn(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (c == '\0') {
            result += ZeroByteStandIn;
        } else {
            result += c;
        }
    }
    return result;
}

void ShowZeroBytes(std::string& field) {
    for (size_t at = field.find(ZeroByteStandIn); at != std::string::npos; at = field.find(ZeroByteStandIn, at + 2)) {
        field.replace(at, ZeroByteStandIn.size(), "\\0");
    }
}

}  // namespace

TMessageSummary TMessageSummary::FromHeaderText(std::string_view headerText, bool cutBefore) {
    TGMimeRuntime::Ensure();
    const std::string_view text = headerText.substr(0, MaxHeaderText);
    TMessageSummary summary;
    summary.Truncated = cutBefore || headerText.size() > MaxHeaderText;
    // A header cut at the bound, or sent without its closing blank line, still
    // ends with a line break, so that its last field is read whole.
    std::string input = WithZeroBytesStoodIn(text);
    input += "\n\n";
    const TGObjectPtr<GMimeMessage> message = ParseMessage(input);
    if (message == nullptr || !HasHeaders(message.get())) {
        summary.Readable = false;
        summary.Raw = VisibleText(text);
        return summary;
    }
    ReadFrom(message.get(), summary);
    summary.Subject = Utf8Of(g_mime_message_get_subject(message.get()));
    summary.MessageId = Utf8Of(g_mime_message_get_message_id(message.get()));
    ReadDate(message.get(), summary);
    for (std::string* field : {&summary.FromName, &summary.FromAddress, &summary.Subject, &summary.MessageId}) {
        ShowZeroBytes(*field);
    }
    return summary;
}

TMessageSummary TMessageSummary::WithoutHeader() {
    TMessageSummary summary;
    summary.Readable = false;
    summary.HeaderRead = false;
    return summary;
}

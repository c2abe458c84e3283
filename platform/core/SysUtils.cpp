/*
 * Implements the text helpers. The integer parse chooses a hexadecimal or a decimal path from the
 * prefix. Utf8CharAt's decoding feeds MustBeWrittenOut-based escaping in VisibleText, and
 * Printable folds line breaks into blanks before it hands the text to VisibleText. The rest
 * compare, trim and write a local time.
 */
#include "platform/core/SysUtils.h"

#include <time.h>

#include <ctime>

namespace {

constexpr int64_t MaxInt32 = 2147483647LL;

}  // namespace

int HexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

namespace {

// The digits must all be hexadecimal and at least one must be there; the value
// may fill all 32 bits.
bool ParseHexDigits(std::string_view digits, int32_t& value) noexcept {
    if (digits.empty()) {
        return false;
    }
    uint32_t result = 0;
    for (char c : digits) {
        const int d = HexDigitValue(c);
        // Tested before the shift: above 0x0FFFFFFF a further digit would push bits past 32.
        // "FFFFFFFF" holds 0x0FFFFFFF before its last digit, ends as 0xFFFFFFFF and reads as -1;
        // leading zeros add no bits.
        if (d < 0 || result > 0x0FFFFFFFu) {
            return false;
        }
        result = (result << 4) | static_cast<uint32_t>(d);
    }
    value = static_cast<int32_t>(result);
    return true;
}

bool ParseDecimalDigits(std::string_view digits, bool negative, int32_t& value) noexcept {
    if (digits.empty()) {
        return false;
    }
    // The negative limit is one larger, so "-2147483648" fits; checking after each digit keeps
    // result far from int64 overflow.
    const int64_t limit = negative ? MaxInt32 + 1 : MaxInt32;
    int64_t result = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        result = result * 10 + (c - '0');
        if (result > limit) {
            return false;
        }
    }
    value = static_cast<int32_t>(negative ? -result : result);
    return true;
}

bool HasPrefix(std::string_view text, std::string_view prefix) noexcept {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool TryStrToInt(std::string_view text, int32_t& value) noexcept {
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        return false;
    }
    text.remove_prefix(start);
    // The two-character prefixes come first; "0x10" would otherwise reach the decimal path and
    // fail at the "x".
    if (HasPrefix(text, "0x") || HasPrefix(text, "0X")) {
        return ParseHexDigits(text.substr(2), value);
    }
    // A sign and a hex prefix never combine: "-$10" takes the decimal path and stops at "$", and
    // "$-1" stops at "-".
    if (text[0] == '$' || text[0] == 'x' || text[0] == 'X') {
        return ParseHexDigits(text.substr(1), value);
    }
    if (text[0] == '+' || text[0] == '-') {
        return ParseDecimalDigits(text.substr(1), text[0] == '-', value);
    }
    return ParseDecimalDigits(text, false, value);
}

int32_t StrToInt(std::string_view text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value)) {
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    }
    return value;
}

bool SameText(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') {
            x = static_cast<char>(x - 'a' + 'A');
        }
        if (y >= 'a' && y <= 'z') {
            y = static_cast<char>(y - 'a' + 'A');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

std::string Trim(std::string_view text) {
    // Every byte up to 32, so tabs, line breaks and the other C0 controls go with blanks; bytes
    // from 0x80 up stay, as the cast is unsigned.
    auto isBlankOrControl = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    size_t first = 0;
    size_t last = text.size();
    while (first < last && isBlankOrControl(text[first])) {
        ++first;
    }
    while (last > first && isBlankOrControl(text[last - 1])) {
        --last;
    }
    return std::string(text.substr(first, last - first));
}

TUtf8Char Utf8CharAt(std::string_view text, std::size_t i) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t code = 0;
    // The range of the second byte, narrowed after E0 and F0 against overlong forms, after ED
    // against surrogates and after F4 against anything above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // 80 to C1 and F5 to FF never start a character: continuation bytes, overlong leads and
        // leads beyond U+10FFFF.
        return {};
    }
    // The length is checked first, so the second byte is never read past the end of the text.
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return {};
        }
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    return {code, length};
}

bool MustBeWrittenOut(char32_t code) noexcept {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

namespace {

// "\0" for zero, "\x1B" up to 0xFF, "\u202E" above.
void AppendEscaped(std::string& visible, char32_t value) {
    static const char* const digits = "0123456789ABCDEF";
    if (value == 0) {
        visible += "\\0";
        return;
    }
    // Four digits cover every code above 0xFF that MustBeWrittenOut accepts, the highest being
    // 0x2069.
    const int nibbles = value <= 0xFF ? 2 : 4;
    visible += nibbles == 2 ? "\\x" : "\\u";
    for (int shift = 4 * (nibbles - 1); shift >= 0; shift -= 4) {
        visible += digits[(value >> shift) & 15];
    }
}

}  // namespace

std::string VisibleText(std::string_view text) {
    std::string visible;
    visible.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const TUtf8Char c = Utf8CharAt(text, i);
        if (c.Length == 0) {
            // Not UTF-8: the byte itself.
            AppendEscaped(visible, static_cast<unsigned char>(text[i]));
            continue;
        }
        // Only the CR of a CR LF passes through; a lone CR is escaped as "\x0D", so nothing can
        // return the cursor.
        const bool lineBreak = c.Code == '\n' || (c.Code == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
        if (MustBeWrittenOut(c.Code) && !lineBreak && c.Code != '\t') {
            AppendEscaped(visible, c.Code);
        } else {
            visible.append(text.substr(i, c.Length));
        }
        // Skips the continuation bytes; the loop's own increment adds the last one.
        i += c.Length - 1;
    }
    return visible;
}

std::string Printable(std::string_view text) {
    std::string oneLine;
    oneLine.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The CR of a CR LF is dropped so the pair becomes one blank, not two; a lone CR or LF
        // becomes one blank.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        oneLine += c == '\r' || c == '\n' ? ' ' : c;
    }
    return VisibleText(oneLine);
}

std::string LocalMinuteText(std::chrono::sys_seconds when) {
    const time_t seconds = static_cast<time_t>(when.time_since_epoch().count());
    tm local{};
    // The reentrant form writes into `local` rather than a shared buffer; the result follows the
    // process time zone.
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

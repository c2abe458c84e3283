#include "platform/core/SysUtils.h"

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
    if (HasPrefix(text, "0x") || HasPrefix(text, "0X")) {
        return ParseHexDigits(text.substr(2), value);
    }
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

std::string VisibleText(std::string_view text) {
    static const char* const digits = "0123456789ABCDEF";
    std::string visible;
    visible.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        const bool lineBreak = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
        if ((byte >= 32 && byte != 127) || lineBreak || c == '\t') {
            visible += c;
        } else if (byte == 0) {
            visible += "\\0";
        } else {
            visible += "\\x";
            visible += digits[byte >> 4];
            visible += digits[byte & 15];
        }
    }
    return visible;
}

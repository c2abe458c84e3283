// Text-to-integer conversion and the visible form of message texts, on any
// bytes: no crash, no sanitizer report, and the properties below hold.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/SysUtils.h"

namespace {

// Aborts, naming the line of the check that failed.
void Require(bool condition, int line = __builtin_LINE()) {
    if (!condition) {
        std::fprintf(stderr, "check failed at %s:%d\n", __FILE__, line);
        std::abort();
    }
}

// The two forms of the conversion agree, and a number read back from its own
// decimal text is the same number.
void CheckConversion(std::string_view text) {
    int32_t value = 0;
    const bool converted = TryStrToInt(text, value);
    bool thrown = false;
    int32_t thrownValue = 0;
    try {
        thrownValue = StrToInt(text);
    } catch (const EConvertError&) {
        thrown = true;
    }
    Require(thrown != converted && (thrown || thrownValue == value));
    if (converted) {
        int32_t again = 0;
        Require(TryStrToInt(std::to_string(value), again) && again == value);
    }
}

void AppendUtf8(std::string& text, char32_t code) {
    if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
    } else {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    text += static_cast<char>(0x80 | (code & 0x3F));
}

// Undoes VisibleText: proves that every byte is still there.
std::string Unescaped(std::string_view visible) {
    std::string text;
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const char kind = i + 1 < visible.size() && visible[i] == '\\' ? visible[i + 1] : '\0';
        if (kind == '0') {
            text += '\0';
            ++i;
        } else if (kind == 'x') {
            Require(i + 3 < visible.size());
            text += static_cast<char>(HexDigitValue(visible[i + 2]) * 16 + HexDigitValue(visible[i + 3]));
            i += 3;
        } else if (kind == 'u') {
            Require(i + 5 < visible.size());
            char32_t code = 0;
            for (std::size_t k = i + 2; k < i + 6; ++k) {
                code = code * 16 + static_cast<char32_t>(HexDigitValue(visible[k]));
            }
            AppendUtf8(text, code);
            i += 5;
        } else {
            text += visible[i];
        }
    }
    return text;
}

void CheckVisibleText(std::string_view text) {
    const std::string visible = VisibleText(text);
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const TUtf8Char c = Utf8CharAt(visible, i);
        // What is shown is well-formed UTF-8 with no character that must be written out, but line breaks and tabs.
        Require(c.Length > 0);
        const bool lineBreak = c.Code == '\n' || (c.Code == '\r' && i + 1 < visible.size() && visible[i + 1] == '\n');
        Require(!MustBeWrittenOut(c.Code) || lineBreak || c.Code == '\t');
        i += c.Length - 1;
    }
    Require(VisibleText(visible) == visible);
    // Only texts without a backslash followed by '0', 'x' or 'u', and without C1 controls (shown by their code,
    // which reads back as the byte of that value), can be read back unambiguously.
    const bool hasC1 = [&] {
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (static_cast<unsigned char>(text[i]) == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                return true;
            }
        }
        return false;
    }();
    if (!hasC1 && text.find("\\0") == std::string_view::npos && text.find("\\x") == std::string_view::npos &&
        text.find("\\u") == std::string_view::npos) {
        Require(Unescaped(visible) == text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckConversion(text);
    CheckVisibleText(text);
    return 0;
}

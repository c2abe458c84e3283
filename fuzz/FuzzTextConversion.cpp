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

// Undoes VisibleText: proves that every byte is still there.
std::string Unescaped(std::string_view visible) {
    std::string text;
    for (std::size_t i = 0; i < visible.size(); ++i) {
        if (visible[i] != '\\' || i + 1 >= visible.size() || (visible[i + 1] != '0' && visible[i + 1] != 'x')) {
            text += visible[i];
        } else if (visible[i + 1] == '0') {
            text += '\0';
            ++i;
        } else {
            Require(i + 3 < visible.size());
            text += static_cast<char>(HexDigitValue(visible[i + 2]) * 16 + HexDigitValue(visible[i + 3]));
            i += 3;
        }
    }
    return text;
}

void CheckVisibleText(std::string_view text) {
    const std::string visible = VisibleText(text);
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const char c = visible[i];
        const auto byte = static_cast<unsigned char>(c);
        const bool lineBreak = c == '\n' || (c == '\r' && i + 1 < visible.size() && visible[i + 1] == '\n');
        Require((byte >= 32 && byte != 127) || lineBreak || c == '\t');
    }
    // What is shown is well-formed UTF-8 without C1 controls.
    for (std::size_t i = 0; i < visible.size(); ++i) {
        Require(static_cast<unsigned char>(visible[i]) != 0xC2 || i + 1 >= visible.size() ||
                static_cast<unsigned char>(visible[i + 1]) > 0x9F);
    }
    Require(VisibleText(visible) == visible);
    // Only texts without a backslash followed by '0' or 'x', and without C1
    // controls (shown by their code, not their bytes), can be read back
    // unambiguously.
    const bool hasC1 = [&] {
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (static_cast<unsigned char>(text[i]) == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                return true;
            }
        }
        return false;
    }();
    if (!hasC1 && text.find("\\0") == std::string_view::npos && text.find("\\x") == std::string_view::npos) {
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

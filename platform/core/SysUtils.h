#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Exception.h"

// Text helpers of the desktop platform that the connection code relies on: the
// strict text-to-integer conversion, the case-insensitive comparison and the
// trimming of control characters.

// Raised by StrToInt for a text that is not an integer; the message names the
// text: "'<text>' is not a valid integer value".
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Reads a 32-bit signed integer. Leading blanks are skipped; then either an
// optional sign and decimal digits (leading zeros stay decimal), or, without a
// sign, "$", "x", "X", "0x" or "0X" and hexadecimal digits. Anything else,
// trailing blanks included, fails, and so does a decimal value outside the
// 32-bit signed range. A hexadecimal number may use all 32 bits and then reads
// as the signed value of that bit pattern ("$FFFFFFFF" is -1); more than 32
// significant bits fail. Never throws; `value` is untouched on failure.
bool TryStrToInt(std::string_view text, int32_t& value) noexcept;

// The same conversion; throws EConvertError on failure.
int32_t StrToInt(std::string_view text);

// Equality of two texts ignoring the letter case of A-Z/a-z (bytes outside
// ASCII compare as they are).
bool SameText(std::string_view a, std::string_view b) noexcept;

// The value of one hexadecimal digit (either letter case), or -1.
int HexDigitValue(char c) noexcept;

// The text without the characters of codes 0 to 32 at either end.
std::string Trim(std::string_view text);

// One character of UTF-8 text: its code point and the bytes it takes. Length
// is 0 where the bytes are not well-formed UTF-8 (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF); a byte below 0x80 is its own
// character.
struct TUtf8Char {
    char32_t Code = 0;
    std::size_t Length = 0;
};

// The character that starts at byte `i` (which must be inside the text).
TUtf8Char Utf8CharAt(std::string_view text, std::size_t i) noexcept;

// The one rule for what never reaches a terminal, a box or a JSON reader as
// it is: the control characters (C0, DEL and C1: U+0000 to U+001F, U+007F to
// U+009F) and the bidirectional controls that turn the text after them around
// ("invoice<U+202E>fdp.exe" shows as "invoiceexe.pdf"): U+202A to U+202E and
// U+2066 to U+2069. VisibleText, Printable and purlox-cli's JSON all escape
// these, and every byte that is not UTF-8.
bool MustBeWrittenOut(char32_t code) noexcept;

// The text as a person should see it in a message or on a terminal: every byte
// accounted for, but a character that MustBeWrittenOut (other than the line
// break, LF or CR LF, and the tab) written out as "\0" for a zero byte, "\x"
// and two hexadecimal digits for the other controls (an escape is "\x1B", the
// C1 CSI U+009B is "\x9B"), "\u" and four for a bidirectional control
// ("\u202E"), and each byte that is not part of well-formed UTF-8 as "\x"
// and its value ("\xC2"), so that a server's line is never cut short at a
// zero byte nor turned into something else by a control code. The rest of
// UTF-8 is unchanged.
std::string VisibleText(std::string_view text);

// Text from the server or about it, fit for a terminal and a log: a line break
// becomes a blank, and every other character that MustBeWrittenOut and every
// byte that is not UTF-8 is written out visibly ("\x1B", "\x9B", "\u202E",
// "\xC2", see VisibleText), so that no server can move the cursor, change the
// terminal or turn a line around.
std::string Printable(std::string_view text);

// A moment as a person reads it on this computer: "2026-12-17 03:00", in
// local time.
std::string LocalMinuteText(std::chrono::sys_seconds when);

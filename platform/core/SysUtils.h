#pragma once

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

// The text as a person should see it in a message or on a terminal: every byte
// accounted for, but a control character (codes 0 to 31 other than the line
// break, LF or CR LF, and the tab, and 127) written out as "\0" for a zero
// byte or "\x" and two hexadecimal digits (an escape is "\x1B"), a C1 control
// (U+0080 to U+009F) as "\x" and its code (the CSI U+009B is "\x9B"), and each
// byte that is not part of well-formed UTF-8 as "\x" and its value ("\xC2"),
// so that a server's line is never cut short at a zero byte nor turned into
// something else by a control code. The rest of UTF-8 is unchanged.
std::string VisibleText(std::string_view text);

// Text from the server or about it, fit for a terminal and a log: a line break
// becomes a blank, and every other control character (C0 and C1) and every
// byte that is not UTF-8 is written out visibly ("\x1B", "\x9B", "\xC2", see
// VisibleText), so that no server can move the cursor or change the terminal.
std::string Printable(std::string_view text);

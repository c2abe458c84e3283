/*
 * Table-driven tests for text helpers: integer parsing in decimal and hexadecimal with 32-bit
 * range checks, comparison that ignores ASCII case only, trimming, and two functions that make
 * text safe to show. Each parameterised suite pairs an input with its expected output. The name
 * lambdas give every case a readable test name.
 */
#include "platform/core/SysUtils.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Value is read only when Ok is true.
struct TIntCase {
    std::string Text;
    bool Ok;
    int32_t Value;
};

// Google Test uses this to print the parameter in failure messages, showing only the quoted text.
void PrintTo(const TIntCase& c, std::ostream* os) {
    *os << "'" << c.Text << "'";
}

class StrToIntTest : public ::testing::TestWithParam<TIntCase> {};

TEST_P(StrToIntTest, ConvertsOrRefuses) {
    const TIntCase& c = GetParam();
    // 12345 is a value no case expects, so a refused text that still wrote to value is caught.
    int32_t value = 12345;
    EXPECT_EQ(TryStrToInt(c.Text, value), c.Ok) << "'" << c.Text << "'";
    if (c.Ok) {
        EXPECT_EQ(value, c.Value) << "'" << c.Text << "'";
        // The throwing form must agree with TryStrToInt on every accepted text.
        EXPECT_EQ(StrToInt(c.Text), c.Value);
    } else {
        EXPECT_EQ(value, 12345) << "a refused text must leave the value alone";
        try {
            StrToInt(c.Text);
            ADD_FAILURE() << "no EConvertError for '" << c.Text << "'";
        } catch (const EConvertError& e) {
            // The message quotes the exact text, including blanks and an embedded zero byte.
            EXPECT_EQ(e.Message, "'" + c.Text + "' is not a valid integer value");
        }
    }
}

// Hexadecimal keeps up to 32 significant bits and wraps, so "$FFFFFFFF" gives -1 while decimal
// "2147483648" is refused. Leading zeros do not count toward the limit: "$000000010" is 16, but
// "$100000000" needs 33 bits and is refused. Leading spaces are allowed, but a leading tab or any
// trailing character is refused, and a sign cannot come before a hex introducer. The "1\0" case is
// built with an explicit length, so the zero byte reaches the parser and is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, StrToIntTest,
    ::testing::Values(
        // decimal, with sign and leading zeros
        TIntCase{"0", true, 0}, TIntCase{"42", true, 42}, TIntCase{"+42", true, 42}, TIntCase{"-42", true, -42},
        TIntCase{"010", true, 10}, TIntCase{"-0", true, 0}, TIntCase{"  7", true, 7},
        TIntCase{"000000000000001", true, 1},
        // 32-bit range
        TIntCase{"2147483647", true, 2147483647}, TIntCase{"-2147483648", true, INT32_MIN},
        TIntCase{"2147483648", false, 0}, TIntCase{"-2147483649", false, 0}, TIntCase{"99999999999999999999", false, 0},
        // hexadecimal with each introducer, either letter case
        TIntCase{"$7F", true, 127}, TIntCase{"x7f", true, 127}, TIntCase{"X7F", true, 127}, TIntCase{"0x7F", true, 127},
        TIntCase{"0Xab", true, 171}, TIntCase{" $10", true, 16}, TIntCase{"$7FFFFFFF", true, 2147483647},
        TIntCase{"$FFFFFFFF", true, -1}, TIntCase{"$000000010", true, 16}, TIntCase{"$100000000", false, 0},
        // refused
        TIntCase{"", false, 0}, TIntCase{" ", false, 0}, TIntCase{"+", false, 0}, TIntCase{"-", false, 0},
        TIntCase{"$", false, 0}, TIntCase{"0x", false, 0}, TIntCase{"x", false, 0}, TIntCase{"-$10", false, 0},
        TIntCase{"+0x10", false, 0}, TIntCase{"7 ", false, 0}, TIntCase{"1a", false, 0}, TIntCase{"$1G", false, 0},
        TIntCase{"\t7", false, 0}, TIntCase{"1.5", false, 0}, TIntCase{"--1", false, 0}, TIntCase{"abc", false, 0},
        TIntCase{std::string("1\0", 2), false, 0}));

// The pairs "[" and "{", "@" and "`", and the two non-ASCII bytes each differ only in bit 0x20, as
// letter cases do. They must still compare as different.
TEST(SameTextTest, IgnoresAsciiCaseOnly) {
    struct TCase {
        const char* A;
        const char* B;
        bool Same;
    };
    const TCase cases[] = {
        {"+OK", "+ok", true}, {"-ERR", "-eRr", true},  {"LOCALHOST", "LocalHost", true},
        {"", "", true},       {"+OK", "+OK ", false},  {"abc", "abd", false},
        {"a", "", false},     {"\xC4", "\xE4", false},  // bytes outside ASCII are compared as they are
        {"[", "{", false},    {"@", "`", false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(SameText(c.A, c.B), c.Same) << c.A << " vs " << c.B;
    }
}

// Trimming removes every byte up to 0x20, including zero and 0x1F, but keeps 0x7F and 0x21. Blanks
// inside the text stay.
TEST(TrimTest, RemovesBlanksAndControlCharactersAtBothEndsOnly) {
    struct TCase {
        std::string In;
        std::string Out;
    };
    const TCase cases[] = {
        {"  +OK  ", "+OK"}, {"\t\r+OK 1\r", "+OK 1"},         {"a b", "a b"},   {" \t\r\n", ""},
        {"", ""},           {std::string("\0x\x1f", 3), "x"}, {"\x7f", "\x7f"}, {"\x21!", "\x21!"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Trim(c.In), c.Out);
    }
}

}  // namespace

namespace {

// Name becomes the test name. Shown is the expected output for Text.
struct TVisibleCase {
    const char* Name;
    std::string Text;
    std::string Shown;
};

class VisibleTextTest : public ::testing::TestWithParam<TVisibleCase> {};

TEST_P(VisibleTextTest, ShowsEveryByteAndWritesControlsOut) {
    EXPECT_EQ(VisibleText(GetParam().Text), GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VisibleTextTest,
    ::testing::Values(TVisibleCase{"Plain", "-ERR mailbox locked", "-ERR mailbox locked"},
                      TVisibleCase{"ZeroByteInTheMiddle", std::string("-ERR a\0b", 8), "-ERR a\\0b"},
                      TVisibleCase{"ZeroBytesAtBothEnds", std::string("\0x\0", 3), "\\0x\\0"},
                      TVisibleCase{"Escape", "\x1B[31mred", "\\x1B[31mred"},
                      TVisibleCase{"CarriageReturnBellAndDelete",
                                   "a\rb\x07"
                                   "c\x7F",
                                   "a\\x0Db\\x07c\\x7F"},
                      TVisibleCase{"LineBreaksAndTabsStay", "one\n\ttwo\r\nthree", "one\n\ttwo\r\nthree"},
                      TVisibleCase{"CarriageReturnAtTheEnd", "one\r", "one\\x0D"},
                      TVisibleCase{"Utf8Stays", "M\xc3\xbcller \xe2\x82\xac", "M\xc3\xbcller \xe2\x82\xac"},
                      TVisibleCase{"BackslashStays", "C:\\mail", "C:\\mail"}, TVisibleCase{"Empty", "", ""},
                      // A C1 control (U+009B is a terminal's CSI) is written as its code.
                      TVisibleCase{"C1Controls",
                                   "a\xc2\x9b"
                                   "2Jb\xc2\x80",
                                   "a\\x9B2Jb\\x80"},
                      TVisibleCase{"NoBreakSpaceStays",
                                   "a\xc2\xa0"
                                   "b",
                                   "a\xc2\xa0"
                                   "b"},
                      // Bytes that are not well-formed UTF-8 are written one by one.
                      TVisibleCase{"LoneLeadByte", "a\xc2 b", "a\\xC2 b"},
                      TVisibleCase{"LoneContinuationByte", "a\x9b[2J", "a\\x9B[2J"},
                      TVisibleCase{"Overlong", "\xc0\xaf", "\\xC0\\xAF"},
                      TVisibleCase{"Surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
                      TVisibleCase{"TruncatedAtTheEnd", "ok\xe2\x82", "ok\\xE2\\x82"},
                      TVisibleCase{"FourBytesStay", "\xf0\x9f\x93\xa7", "\xf0\x9f\x93\xa7"},
                      // A right-to-left override turns "invoice <RLO>fdp.exe" into "invoice exe.pdf" on the
                      // screen: every bidirectional control is written as its code.
                      TVisibleCase{"RightToLeftOverride",
                                   "invoice \xe2\x80\xae"
                                   "fdp.exe",
                                   "invoice \\u202Efdp.exe"},
                      TVisibleCase{"EmbeddingsAndIsolates",
                                   "\xe2\x80\xaa"
                                   "a\xe2\x80\xac"
                                   "b\xe2\x81\xa6"
                                   "c\xe2\x81\xa9",
                                   "\\u202Aa\\u202Cb\\u2066c\\u2069"},
                      // Their neighbours (a narrow no-break space, an inhibitor of symmetric swapping) are text.
                      TVisibleCase{"BidiNeighboursStay",
                                   "\xe2\x80\xa9"
                                   "\xe2\x80\xaf"
                                   "\xe2\x81\xa5"
                                   "\xe2\x81\xaa",
                                   "\xe2\x80\xa9"
                                   "\xe2\x80\xaf"
                                   "\xe2\x81\xa5"
                                   "\xe2\x81\xaa"}),
    [](const ::testing::TestParamInfo<TVisibleCase>& info) { return std::string(info.param.Name); });

// Reuses the same case type. Printable differs from VisibleText in line breaks: "\r\n" becomes one
// blank, and a lone "\n" or "\r" becomes one blank each.
class PrintableTest : public ::testing::TestWithParam<TVisibleCase> {};

TEST_P(PrintableTest, PutsTheTextOnOneLineWithTheSameEscapes) {
    EXPECT_EQ(Printable(GetParam().Text), GetParam().Shown);
}

// The length 21 is given because the text contains a zero byte. The final lone 0xFF byte is
// escaped as \xFF.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintableTest,
    ::testing::Values(TVisibleCase{"LineBreaksBecomeBlanks", "one\r\ntwo\nthree\rfour", "one two three four"},
                      TVisibleCase{"TabStays", "a\tb", "a\tb"},
                      TVisibleCase{"ControlsAndBidiOnOneLine",
                                   std::string("S: \x1b[2J\xc2\x9b\0\xe2\x80\xae"
                                               "gpj.exe\xff",
                                               21),
                                   "S: \\x1B[2J\\x9B\\0\\u202Egpj.exe\\xFF"}),
    [](const ::testing::TestParamInfo<TVisibleCase>& info) { return std::string(info.param.Name); });

}  // namespace

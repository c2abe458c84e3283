#include "platform/core/SysUtils.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct IntCase {
    std::string text;
    bool ok;
    int32_t value;
};

void PrintTo(const IntCase& c, std::ostream* os) {
    *os << "'" << c.text << "'";
}

class StrToIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(StrToIntTest, ConvertsOrRefuses) {
    const IntCase& c = GetParam();
    int32_t value = 12345;
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << "'" << c.text << "'";
    if (c.ok) {
        EXPECT_EQ(value, c.value) << "'" << c.text << "'";
        EXPECT_EQ(StrToInt(c.text), c.value);
    } else {
        EXPECT_EQ(value, 12345) << "a refused text must leave the value alone";
        try {
            StrToInt(c.text);
            ADD_FAILURE() << "no EConvertError for '" << c.text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, "'" + c.text + "' is not a valid integer value");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StrToIntTest,
    ::testing::Values(
        // decimal, with sign and leading zeros
        IntCase{"0", true, 0}, IntCase{"42", true, 42}, IntCase{"+42", true, 42}, IntCase{"-42", true, -42},
        IntCase{"010", true, 10}, IntCase{"-0", true, 0}, IntCase{"  7", true, 7}, IntCase{"000000000000001", true, 1},
        // 32-bit range
        IntCase{"2147483647", true, 2147483647}, IntCase{"-2147483648", true, INT32_MIN},
        IntCase{"2147483648", false, 0}, IntCase{"-2147483649", false, 0}, IntCase{"99999999999999999999", false, 0},
        // hexadecimal with each introducer, either letter case
        IntCase{"$7F", true, 127}, IntCase{"x7f", true, 127}, IntCase{"X7F", true, 127}, IntCase{"0x7F", true, 127},
        IntCase{"0Xab", true, 171}, IntCase{" $10", true, 16}, IntCase{"$7FFFFFFF", true, 2147483647},
        IntCase{"$FFFFFFFF", true, -1}, IntCase{"$000000010", true, 16}, IntCase{"$100000000", false, 0},
        // refused
        IntCase{"", false, 0}, IntCase{" ", false, 0}, IntCase{"+", false, 0}, IntCase{"-", false, 0},
        IntCase{"$", false, 0}, IntCase{"0x", false, 0}, IntCase{"x", false, 0}, IntCase{"-$10", false, 0},
        IntCase{"+0x10", false, 0}, IntCase{"7 ", false, 0}, IntCase{"1a", false, 0}, IntCase{"$1G", false, 0},
        IntCase{"\t7", false, 0}, IntCase{"1.5", false, 0}, IntCase{"--1", false, 0}, IntCase{"abc", false, 0},
        IntCase{std::string("1\0", 2), false, 0}));

TEST(SameTextTest, IgnoresAsciiCaseOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"+OK", "+ok", true}, {"-ERR", "-eRr", true},  {"LOCALHOST", "LocalHost", true},
        {"", "", true},       {"+OK", "+OK ", false},  {"abc", "abd", false},
        {"a", "", false},     {"\xC4", "\xE4", false},  // bytes outside ASCII are compared as they are
        {"[", "{", false},    {"@", "`", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " vs " << c.b;
    }
}

TEST(TrimTest, RemovesBlanksAndControlCharactersAtBothEndsOnly) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"  +OK  ", "+OK"}, {"\t\r+OK 1\r", "+OK 1"},         {"a b", "a b"},   {" \t\r\n", ""},
        {"", ""},           {std::string("\0x\x1f", 3), "x"}, {"\x7f", "\x7f"}, {"\x21!", "\x21!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Trim(c.in), c.out);
    }
}

}  // namespace

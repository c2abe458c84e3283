#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/core/NumberConventions.h"

namespace {

// The test locales are made by the build (tests/i18n/CMakeLists.txt) and found through LOCPATH.
struct TCase {
    const char* Locale;
    const char* ThousandsSeparator;
    const char* DecimalMark;
};

TEST(NumberConventionsTest, EachLocaleGivesItsSeparatorAndMark) {
    const TCase cases[] = {
        {"C", ",", "."},
        {"POSIX", ",", "."},
        {"C.UTF-8", ",", "."},
        {"en_US.UTF-8", ",", "."},
        {"de_DE.UTF-8", ".", ","},
        {"fr_FR.UTF-8", "\u202F", ","},
        // Not on the system: the program's own way, as under C.
        {"xx_YY.UTF-8", ",", "."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Locale);
        const TNumberConventions conventions = TNumberConventions::OfLocale(c.Locale);
        EXPECT_EQ(conventions.ThousandsSeparator, c.ThousandsSeparator);
        EXPECT_EQ(conventions.DecimalMark, c.DecimalMark);
    }
}

TEST(NumberConventionsTest, TheUsersFollowLcNumericWithoutChangingTheProgramsLocale) {
    ::setenv("LANG", "fr_FR.UTF-8", 1);
    ::setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
    ::unsetenv("LC_ALL");
    const TNumberConventions& user = TNumberConventions::User();
    EXPECT_EQ(user.ThousandsSeparator, ".");
    EXPECT_EQ(user.DecimalMark, ",");
    // The program's own numbers (files, JSON) still use the C library's "C".
    EXPECT_EQ(std::to_string(1.5), "1.500000");
}

}  // namespace

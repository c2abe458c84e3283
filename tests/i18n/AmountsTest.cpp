// Numbers and sizes as shown, under each locale's conventions (the test
// locales the build makes, found through LOCPATH) with the unit names of its
// language (the build's catalogues, chosen by LANGUAGE under C.UTF-8).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/core/Amounts.h"
#include "platform/core/NumberConventions.h"
#include "platform/core/Translation.h"

// glibc's count of loaded catalogues: raised, it makes gettext look texts up
// anew after LANGUAGE has changed.
extern "C" int _nl_msg_cat_cntr;

namespace {

constexpr int64_t Kibi = 1024;
constexpr int64_t Mebi = Kibi * Kibi;
constexpr int64_t Gibi = Mebi * Kibi;
constexpr int64_t Tebi = Gibi * Kibi;

// A locale's numbers and its language's texts while it lives.
class TShownAs {
public:
    TShownAs(const char* locale, const char* language) : Conventions(TNumberConventions::OfLocale(locale)) {
        static const bool started = [] {
            ::unsetenv("LC_ALL");
            ::unsetenv("LC_MESSAGES");
            ::setenv("LANG", "C.UTF-8", 1);
            Translation::Start(PURLOX_BUILD_LOCALEDIR);
            return true;
        }();
        (void)started;
        if (*language == '\0') {
            ::unsetenv("LANGUAGE");
        } else {
            ::setenv("LANGUAGE", language, 1);
        }
        ++_nl_msg_cat_cntr;
    }
    ~TShownAs() {
        ::unsetenv("LANGUAGE");
        ++_nl_msg_cat_cntr;
    }
    TShownAs(const TShownAs&) = delete;
    TShownAs& operator=(const TShownAs&) = delete;

    const TNumberConventions Conventions;
};

struct TLocale {
    const char* Name;
    const char* Language;
};

// The English forms are those of C and of English locales alike.
const TLocale C{"C", ""};
const TLocale English{"en_US.UTF-8", ""};
const TLocale German{"de_DE.UTF-8", "de"};
const TLocale French{"fr_FR.UTF-8", "fr"};

// One value written in each locale.
struct TCase {
    int64_t Value;
    const char* InEnglish;
    const char* InGerman;
    const char* InFrench;
};

template <typename TFormat>
void ExpectEachLocaleWrites(const TCase& c, TFormat format) {
    SCOPED_TRACE(c.Value);
    for (const auto& [locale, expected] : {std::pair{C, c.InEnglish}, std::pair{English, c.InEnglish},
                                           std::pair{German, c.InGerman}, std::pair{French, c.InFrench}}) {
        SCOPED_TRACE(locale.Name);
        const TShownAs shown(locale.Name, locale.Language);
        EXPECT_EQ(format(c.Value, shown.Conventions), expected);
    }
}

TEST(AmountsTest, NumbersAreGroupedAsTheLocaleGroupsThem) {
    const TCase cases[] = {
        {0, "0", "0", "0"},
        {1, "1", "1", "1"},
        {999, "999", "999", "999"},
        {1000, "1,000", "1.000", "1\u202F000"},
        {1234, "1,234", "1.234", "1\u202F234"},
        {1234567, "1,234,567", "1.234.567", "1\u202F234\u202F567"},
        {-1234567, "-1,234,567", "-1.234.567", "-1\u202F234\u202F567"},
        {INT64_MIN, "-9,223,372,036,854,775,808", "-9.223.372.036.854.775.808",
         "-9\u202F223\u202F372\u202F036\u202F854\u202F775\u202F808"},
    };
    for (const TCase& c : cases) {
        ExpectEachLocaleWrites(c, [](int64_t value, const TNumberConventions& conventions) {
            return GroupedNumber(value, conventions);
        });
    }
}

TEST(AmountsTest, ApproximateSizesTakeTheUnitThatKeepsThemUnder1024) {
    const TCase cases[] = {
        {-5, "0 bytes", "0 Bytes", "0 octet"},
        {0, "0 bytes", "0 Bytes", "0 octet"},
        {1, "1 byte", "1 Byte", "1 octet"},
        {1023, "1023 bytes", "1023 Bytes", "1023 octets"},
        {Kibi, "1.0 KB", "1,0 KB", "1,0 Ko"},
        {Mebi - 103, "1023.9 KB", "1023,9 KB", "1023,9 Ko"},
        // 1023.999 KB would read "1024.0 KB": one unit up instead.
        {Mebi - 1, "1.0 MB", "1,0 MB", "1,0 Mo"},
        {Mebi, "1.0 MB", "1,0 MB", "1,0 Mo"},
        // 1.05 MB and a little: rounded up.
        {1101005, "1.1 MB", "1,1 MB", "1,1 Mo"},
        {4299162, "4.1 MB", "4,1 MB", "4,1 Mo"},
        {5 * Gibi, "5.0 GB", "5,0 GB", "5,0 Go"},
        {3 * Tebi, "3.0 TB", "3,0 TB", "3,0 To"},
        // No unit above TB.
        {5000 * Tebi, "5000.0 TB", "5000,0 TB", "5000,0 To"},
    };
    for (const TCase& c : cases) {
        ExpectEachLocaleWrites(c, [](int64_t value, const TNumberConventions& conventions) {
            return ApproximateSize(value, conventions);
        });
    }
}

TEST(AmountsTest, GlanceSizesAreWholeFromTenUp) {
    const TCase cases[] = {
        {512, "512 bytes", "512 Bytes", "512 octets"},
        {3 * Kibi + 512, "3.5 KB", "3,5 KB", "3,5 Ko"},
        {43 * Mebi, "43 MB", "43 MB", "43 Mo"},
        // 9.96 MB reads as 10 once rounded: whole.
        {10443817, "10 MB", "10 MB", "10 Mo"},
        // 1023.6 MB would read "1024 MB".
        {1073322394, "1.0 GB", "1,0 GB", "1,0 Go"},
        {5 * Gibi / 2, "2.5 GB", "2,5 GB", "2,5 Go"},
    };
    for (const TCase& c : cases) {
        ExpectEachLocaleWrites(
            c, [](int64_t value, const TNumberConventions& conventions) { return GlanceSize(value, conventions); });
    }
}

TEST(AmountsTest, MegabyteSizesKeepTheirUnit) {
    const TCase cases[] = {
        {0, "0.0 MB", "0,0 MB", "0,0 Mo"},
        {10066330, "9.6 MB", "9,6 MB", "9,6 Mo"},
        {5 * Gibi, "5120.0 MB", "5120,0 MB", "5120,0 Mo"},
    };
    for (const TCase& c : cases) {
        ExpectEachLocaleWrites(
            c, [](int64_t value, const TNumberConventions& conventions) { return MegabyteSize(value, conventions); });
    }
}

// The unit a chart's axis counts in: the largest in which its largest value is at least 1, KB at the least.
TEST(AmountsTest, TheUnitOfASizeIsNamedInTheUsersLanguage) {
    struct TUnitCase {
        int64_t Octets;
        double UnitOctets;
        const char* InEnglish;
        const char* InFrench;
    };
    const TUnitCase cases[] = {
        {0, Kibi, "KB", "Ko"},
        {Mebi - 1, Kibi, "KB", "Ko"},
        {Mebi, Mebi, "MB", "Mo"},
        {Gibi, Gibi, "GB", "Go"},
        {5000 * Tebi, Tebi, "TB", "To"},
    };
    for (const TUnitCase& c : cases) {
        SCOPED_TRACE(c.Octets);
        {
            const TShownAs shown(C.Name, C.Language);
            const TSizeUnit unit = SizeUnitOf(c.Octets);
            EXPECT_EQ(unit.Octets, c.UnitOctets);
            EXPECT_EQ(unit.Name, c.InEnglish);
        }
        const TShownAs shown(French.Name, French.Language);
        EXPECT_EQ(SizeUnitOf(c.Octets).Name, c.InFrench);
    }
}

// The window's C library after QApplication has taken the user's locale:
// numbers and times written for programs are "C" again.
TEST(AmountsTest, TheProgramsOwnNumbersAndTimesStayInC) {
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the test locale is missing (LOCPATH)";
    Translation::KeepNumbersAndTimesInC();
    char number[16];
    std::snprintf(number, sizeof number, "%.1f", 4.1);
    std::tm when{};
    when.tm_year = 126;
    when.tm_mon = 11;
    when.tm_mday = 18;
    when.tm_wday = 5;
    char time[32];
    std::strftime(time, sizeof time, "%a %b %e", &when);
    std::setlocale(LC_ALL, "C");
    EXPECT_STREQ(number, "4.1");
    EXPECT_STREQ(time, "Fri Dec 18");
}

}  // namespace

#pragma once

#include <string>

// How the user writes numbers, for numbers shown to a person ("1,234" in
// English, "1.234" in German, "1 234" in French): the thousands separator and
// the decimal mark of LC_NUMERIC (LC_ALL, LC_NUMERIC, LANG). Read without
// changing the program's own locale, which stays "C" so that files, JSON and
// stored settings never depend on the user's language.
//
// The C and POSIX locales (and any locale without a thousands separator that
// writes a decimal point) keep the program's English way: "," and ".".
struct TNumberConventions {
    std::string ThousandsSeparator = ",";
    std::string DecimalMark = ".";

    // The conventions of the locale named as setlocale names them ("" for the
    // user's environment); those of "C" when the system does not have it.
    static TNumberConventions OfLocale(const std::string& localeName);

    // The user's, read from the environment at the first call.
    static const TNumberConventions& User();
};

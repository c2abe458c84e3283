#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>

// Numbers and times as the window shows them, written as the user's locale
// writes them (LC_ALL, LC_NUMERIC, LC_TIME, LANG, as purlox-cli reads them):
// "1.234" and "18.12.26 14:05" in German, "1 234" and "18/12/2026 14:05" in
// French. Under the C locale and English ones they keep the English forms:
// "1,234" and "2026-12-18 14:05". Only what is shown goes through here;
// stored settings and files never do. Numbers are GroupedNumber's
// (platform/core/Amounts, as in purlox-cli); times are QLocale's.
class TShownLocale {
public:
    static QString Number(int64_t number);
    static QString Minute(const QDateTime& when);  // date, hours and minutes
    static QString Second(const QDateTime& when);  // the same with seconds

private:
    // The user's locale, or nothing where the program's English forms hold.
    static std::optional<QLocale> UserLocale();
};

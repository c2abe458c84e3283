#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>

// Numbers and times as the window shows them, in the language its texts are
// in: the catalogue in use names its language, and that language's QLocale
// formats them ("1.234" in German, "1 234" in French). Without a catalogue
// (the C locale, English) they stay exactly as before: "1,234" and
// "2026-12-18 14:05". Only what is shown goes through here; stored settings
// and files never do.
class TShownLocale {
public:
    static QString Number(int64_t number);
    static QString Minute(const QDateTime& when);  // date, hours and minutes
    static QString Second(const QDateTime& when);  // the same with seconds

private:
    // The catalogue's language, or nothing when the texts are the English
    // ones written in the code.
    static std::optional<QLocale> CatalogueLocale();
};

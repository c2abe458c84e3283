// Numbers and times in the window as the user's locale writes them; run once
// under C (the program's English forms, unchanged) and once under each of
// German and French (LC_ALL set by the test's registration).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <map>
#include <string>

#include "app/ShownLocale.h"

namespace {

struct TShownForms {
    QString Number;
    QString Minute;
    QString Second;
};

const std::map<QString, TShownForms> FormsByLocale{
    {QStringLiteral("C"),
     {QStringLiteral("1,234,567"), QStringLiteral("2026-12-18 14:05"), QStringLiteral("2026-12-18 14:05:09")}},
    {QStringLiteral("de_DE"),
     {QStringLiteral("1.234.567"), QStringLiteral("18.12.26 14:05"), QStringLiteral("18.12.26 14:05:09")}},
    {QStringLiteral("fr_FR"),
     {QStringLiteral("1\u202F234\u202F567"), QStringLiteral("18/12/2026 14:05"),
      QStringLiteral("18/12/2026 14:05:09")}},
};

TEST(ShownLocaleTest, NumbersAndTimesAreWrittenAsTheLocaleWritesThem) {
    const QString locale = QLocale::system().name();
    const auto forms = FormsByLocale.find(locale);
    ASSERT_NE(forms, FormsByLocale.end()) << "no forms known for the locale " << locale.toStdString();
    const QDateTime when(QDate(2026, 12, 18), QTime(14, 5, 9));
    EXPECT_EQ(TShownLocale::Number(1234567), forms->second.Number);
    EXPECT_EQ(TShownLocale::Minute(when), forms->second.Minute);
    EXPECT_EQ(TShownLocale::Second(when), forms->second.Second);
}

}  // namespace

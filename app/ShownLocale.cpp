/*
 * Formats numbers and times for display. The system locale is used only when its language is
 * neither C nor English; otherwise fixed year-month-day forms are used.
 */
#include "app/ShownLocale.h"

#include "platform/core/Amounts.h"

std::optional<QLocale> TShownLocale::UserLocale() {
    const QLocale user = QLocale::system();
    if (user.language() == QLocale::C || user.language() == QLocale::English) {
        return std::nullopt;
    }
    return user;
}

QString TShownLocale::Number(int64_t number) {
    // The grouping comes from GroupedNumber, whatever the locale is.
    return QString::fromStdString(GroupedNumber(number));
}

QString TShownLocale::Minute(const QDateTime& when) {
    if (const std::optional<QLocale> locale = UserLocale()) {
        return locale->toString(when, QLocale::ShortFormat);
    }
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString TShownLocale::Second(const QDateTime& when) {
    if (const std::optional<QLocale> locale = UserLocale()) {
        // Keeps only the long time format's text up to its first space, dropping whatever follows
        // the time.
        return locale->toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
               locale->toString(when.time(), QLocale::LongFormat).section(QLatin1Char(' '), 0, 0);
    }
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

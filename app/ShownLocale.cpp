#include "app/ShownLocale.h"

#include <libintl.h>
#include <string>

#include "net/ChoiceReport.h"
#include "platform/core/Translation.h"

namespace {

// The "Language:" line of the catalogue's header (the entry of the empty
// text), e.g. "de" or "fr_CA"; empty without a catalogue.
std::string CatalogueLanguage() {
    const std::string header = dgettext(Translation::Domain, "");
    const std::string key = "Language:";
    const std::size_t at = header.find(key);
    if (at == std::string::npos) {
        return std::string();
    }
    const std::size_t start = header.find_first_not_of(' ', at + key.size());
    const std::size_t end = header.find('\n', at);
    if (start == std::string::npos || start >= end) {
        return std::string();
    }
    return header.substr(start, end - start);
}

}  // namespace

std::optional<QLocale> TShownLocale::CatalogueLocale() {
    const std::string language = CatalogueLanguage();
    if (language.empty() || language.rfind("en", 0) == 0) {
        return std::nullopt;
    }
    return QLocale(QString::fromStdString(language));
}

QString TShownLocale::Number(int64_t number) {
    if (const std::optional<QLocale> locale = CatalogueLocale()) {
        return locale->toString(static_cast<qlonglong>(number));
    }
    return QString::fromStdString(GroupedNumber(number));
}

QString TShownLocale::Minute(const QDateTime& when) {
    if (const std::optional<QLocale> locale = CatalogueLocale()) {
        return locale->toString(when, QLocale::ShortFormat);
    }
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString TShownLocale::Second(const QDateTime& when) {
    if (const std::optional<QLocale> locale = CatalogueLocale()) {
        return locale->toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
               locale->toString(when.time(), QStringLiteral("HH:mm:ss"));
    }
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

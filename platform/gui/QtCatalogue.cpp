#include "platform/gui/QtCatalogue.h"

#include <libintl.h>
#include <QCoreApplication>
#include <QLibraryInfo>

#include "platform/core/Translation.h"

TQtCatalogue::TQtCatalogue() {
    const std::string language = ProgramLanguage();
    if (language.empty()) {
        return;
    }
    if (Translator.load(QStringLiteral("qtbase_") + QString::fromStdString(language),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        Installed = QCoreApplication::installTranslator(&Translator);
    }
}

TQtCatalogue::~TQtCatalogue() {
    if (Installed) {
        QCoreApplication::removeTranslator(&Translator);
    }
}

// The catalogue's header (the entry of the empty text) names its language on
// its "Language:" line; without a catalogue the empty text comes back.
std::string TQtCatalogue::ProgramLanguage() {
    const std::string header = dgettext(Translation::Domain, "");
    const std::string key = "\nLanguage: ";
    const std::size_t at = ("\n" + header).find(key);
    if (at == std::string::npos) {
        return std::string();
    }
    const std::size_t start = at + key.size() - 1;
    const std::string language = header.substr(start, header.find('\n', start) - start);
    return language.rfind("en", 0) == 0 ? std::string() : language;
}

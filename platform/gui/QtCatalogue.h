#pragma once

#include <QTranslator>
#include <string>

// Qt's own texts (the file dialog, the edits' context menus) in the language
// the program's catalogue speaks, from Qt's translations (Debian's
// qt6-translations-l10n), for as long as it lives. Nothing is installed when
// the program's texts are the English ones or Qt has no such translation, so
// that Qt's English stays as it is.
class TQtCatalogue {
public:
    TQtCatalogue();
    ~TQtCatalogue();
    TQtCatalogue(const TQtCatalogue&) = delete;
    TQtCatalogue& operator=(const TQtCatalogue&) = delete;

    // The language of the program's catalogue in use ("de", "fr_CA"), empty
    // for the English texts.
    static std::string ProgramLanguage();

private:
    QTranslator Translator;
    bool Installed = false;
};

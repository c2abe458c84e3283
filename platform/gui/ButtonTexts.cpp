/*
 * Shows Qt's standard dialog buttons in the words of the program's catalogue. EnglishTextOf maps a
 * standard-button value to the English text Qt itself uses. Translate looks that text up through
 * Tr and replaces the button's caption only when the catalogue gives something different.
 * TranslateAll runs Translate over every button of a box.
 */
#include "platform/gui/ButtonTexts.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <string>

#include "platform/core/Translation.h"

namespace ButtonTexts {

namespace {

// Qt's own English words for the buttons the program uses.
const char* EnglishTextOf(int standardButton) {
    // Only the eight buttons listed have a text; any other value gives nullptr, so Translate
    // leaves that button alone.
    switch (standardButton) {
        case QDialogButtonBox::Ok:
            return TrNoop("OK");
        case QDialogButtonBox::Cancel:
            return TrNoop("Cancel");
        case QDialogButtonBox::Close:
            return TrNoop("Close");
        case QDialogButtonBox::Yes:
            return TrNoop("&Yes");
        case QDialogButtonBox::No:
            return TrNoop("&No");
        case QDialogButtonBox::Abort:
            return TrNoop("Abort");
        case QDialogButtonBox::Retry:
            return TrNoop("Retry");
        case QDialogButtonBox::Ignore:
            return TrNoop("Ignore");
        default:
            return nullptr;
    }
}

}  // namespace

void Translate(QAbstractButton& button, int standardButton) {
    const char* english = EnglishTextOf(standardButton);
    if (english == nullptr) {
        return;
    }
    // When Tr hands back the English key unchanged, the caption Qt set stays exactly as it is.
    if (const std::string translated = Tr(english); translated != english) {
        button.setText(QString::fromStdString(translated));
    }
}

void TranslateAll(QDialogButtonBox& buttons) {
    for (QAbstractButton* button : buttons.buttons()) {
        // A button that is not a standard one yields NoButton, which falls to the default case and
        // keeps its text.
        Translate(*button, buttons.standardButton(button));
    }
}

}  // namespace ButtonTexts

/*
 * Builds a pixel-sized font in the designed family, with two condensed sans fallbacks tried in
 * order so that pixel layouts keep fitting.
 */
#include "app/DesignFont.h"

#include <QStringList>

QFont DesignFont(const char* family, int pixelSize, bool bold) {
    QFont font;
    font.setFamilies(QStringList{QString::fromLatin1(family), QStringLiteral("Liberation Sans Narrow"),
                                 QStringLiteral("DejaVu Sans Condensed")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

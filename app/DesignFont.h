#pragma once

#include <QFont>

// The windows are laid out in pixels for the fonts they were designed with
// (MS Sans Serif, Arial). Where those are missing, a condensed sans keeps
// every caption inside its control.
QFont DesignFont(const char* family, int pixelSize, bool bold = false);

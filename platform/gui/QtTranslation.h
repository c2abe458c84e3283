#pragma once

#include <QString>

#include "platform/core/Translation.h"

// The texts of platform/core/Translation.h as the QString a widget takes. The
// template's extraction knows these names as well as Tr's.
inline QString QTr(const char* text) {
    return QString::fromStdString(Tr(text));
}

template <typename... TArgs>
QString QTrFormat(const char* text, const TArgs&... args) {
    return QString::fromStdString(TrFormat(text, args...));
}

template <typename... TArgs>
QString QTrPluralFormat(const char* one, const char* many, uint64_t count, const TArgs&... args) {
    return QString::fromStdString(TrPluralFormat(one, many, count, args...));
}

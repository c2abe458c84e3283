#include "report/Amounts.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/core/Translation.h"

namespace {

// Octets in bytes below 1 KB, otherwise in the largest unit of 1024s that
// keeps the value under 1024, with one decimal, or none from 10 up when
// `wholeFromTen`.
std::string SizeInUnits(int64_t octets, bool wholeFromTen) {
    if (octets < 1024) {
        const int64_t bytes = std::max<int64_t>(octets, 0);
        return TrPluralFormat("{0} byte", "{0} bytes", static_cast<uint64_t>(bytes), bytes);
    }
    const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(octets) / 1024;
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, wholeFromTen && value >= 10 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace

std::string GroupedNumber(int64_t number) {
    const std::string digits = std::to_string(number);
    const size_t first = number < 0 ? 1 : 0;
    std::string grouped = digits.substr(0, first);
    for (size_t i = first; i < digits.size(); ++i) {
        if (i > first && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return grouped;
}

std::string ApproximateSize(int64_t octets) {
    return SizeInUnits(octets, false);
}

std::string GlanceSize(int64_t octets) {
    return SizeInUnits(octets, true);
}

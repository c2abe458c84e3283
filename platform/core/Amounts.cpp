#include "platform/core/Amounts.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "platform/core/Translation.h"

namespace {

// The units of 1024s, smallest first; translated where they are shown.
constexpr const char* UnitNames[] = {TrNoop("KB"), TrNoop("MB"), TrNoop("GB"), TrNoop("TB")};
constexpr size_t UnitCount = std::size(UnitNames);
constexpr double Kibi = 1024;

// The decimals a value is written with in `style`.
int PlacesFor(double value, TSizeStyle style) {
    // Whole from 10 up, as the value will be read once rounded to one decimal.
    return style == TSizeStyle::Glance && std::round(value * 10) / 10 >= 10 ? 0 : 1;
}

// The value as it will be written, so that 1023.96 KB is taken as the 1024.0
// it shows and goes up to 1.0 MB.
double Rounded(double value, int places) {
    const double scale = places == 0 ? 1 : 10;
    return std::round(value * scale) / scale;
}

std::string InUnit(double value, int places, size_t unit, const TNumberConventions& conventions) {
    return DecimalNumber(value, places, conventions) + " " + Tr(UnitNames[unit]);
}

std::string ByteCount(int64_t octets) {
    const int64_t bytes = std::max<int64_t>(octets, 0);
    return TrPluralFormat("{0} byte", "{0} bytes", static_cast<uint64_t>(bytes), bytes);
}

}  // namespace

std::string GroupedNumber(int64_t number, const TNumberConventions& conventions) {
    const std::string digits = std::to_string(number);
    const size_t first = number < 0 ? 1 : 0;
    std::string grouped = digits.substr(0, first);
    for (size_t i = first; i < digits.size(); ++i) {
        if (i > first && (digits.size() - i) % 3 == 0) {
            grouped += conventions.ThousandsSeparator;
        }
        grouped += digits[i];
    }
    return grouped;
}

std::string DecimalNumber(double value, int places, const TNumberConventions& conventions) {
    // fmt writes "." whatever the C library's locale.
    std::string text = fmt::format("{:.{}f}", value, std::max(places, 0));
    const size_t point = text.find('.');
    if (point != std::string::npos) {
        text.replace(point, 1, conventions.DecimalMark);
    }
    return text;
}

TSizeUnit SizeUnitOf(int64_t octets) {
    double unitOctets = Kibi;
    size_t unit = 0;
    while (unit + 1 < UnitCount && static_cast<double>(octets) >= unitOctets * Kibi) {
        unitOctets *= Kibi;
        ++unit;
    }
    return {unitOctets, Tr(UnitNames[unit])};
}

std::string SizeText(int64_t octets, TSizeStyle style, const TNumberConventions& conventions) {
    if (style == TSizeStyle::Megabytes) {
        return InUnit(static_cast<double>(std::max<int64_t>(octets, 0)) / (Kibi * Kibi), 1, 1, conventions);
    }
    if (octets < 1024) {
        return ByteCount(octets);
    }
    double value = static_cast<double>(octets) / Kibi;
    size_t unit = 0;
    while (unit + 1 < UnitCount && Rounded(value, PlacesFor(value, style)) >= Kibi) {
        value /= Kibi;
        ++unit;
    }
    return InUnit(value, PlacesFor(value, style), unit, conventions);
}

std::string ApproximateSize(int64_t octets, const TNumberConventions& conventions) {
    return SizeText(octets, TSizeStyle::Approximate, conventions);
}

std::string GlanceSize(int64_t octets, const TNumberConventions& conventions) {
    return SizeText(octets, TSizeStyle::Glance, conventions);
}

std::string MegabyteSize(int64_t octets, const TNumberConventions& conventions) {
    return SizeText(octets, TSizeStyle::Megabytes, conventions);
}

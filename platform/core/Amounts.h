#pragma once

#include <cstdint>
#include <string>

#include "platform/core/NumberConventions.h"

// Numbers and sizes as the programs show them to a person, in the user's way
// of writing numbers ("1,234" and "4.1 MB" in English and under C, "1.234" and
// "4,1 MB" in German, "1 234" and "4,1 Mo" in French) and the unit names of the
// user's language. Only what is shown goes through here: JSON, files and
// stored settings write their numbers themselves, locale-free.
//
// Each takes the conventions to follow; by default the user's.

// 10000 as "10,000".
std::string GroupedNumber(int64_t number, const TNumberConventions& conventions = TNumberConventions::User());

// `value` with `places` decimals and the user's decimal mark: "4.1", "4,1".
std::string DecimalNumber(double value, int places, const TNumberConventions& conventions = TNumberConventions::User());

// A unit of 1024s: its size in octets and its name in the user's language
// ("KB", "Mo").
struct TSizeUnit {
    double Octets = 1024;
    std::string Name;
};

// The largest unit, from KB up to TB, in which `octets` is at least 1.
TSizeUnit SizeUnitOf(int64_t octets);

// How a size is written.
enum class TSizeStyle {
    // "512 bytes", "4.1 MB", "2.1 GB": one decimal in the unit that keeps the
    // value under 1024.
    Approximate,
    // The same in whole units from 10 up ("41 MB", "2.5 GB"), as a notice is
    // read at a glance.
    Glance,
    // Always in MB with one decimal ("0.0 MB", "5120.0 MB"), as a total that
    // grows tick by tick keeps its unit.
    Megabytes,
};

// Octets as a person reads them, in the given style.
std::string SizeText(int64_t octets, TSizeStyle style,
                     const TNumberConventions& conventions = TNumberConventions::User());

// The named styles of SizeText.
std::string ApproximateSize(int64_t octets, const TNumberConventions& conventions = TNumberConventions::User());
std::string GlanceSize(int64_t octets, const TNumberConventions& conventions = TNumberConventions::User());
std::string MegabyteSize(int64_t octets, const TNumberConventions& conventions = TNumberConventions::User());

#pragma once

#include <cstdint>
#include <string>

// Numbers and sizes as the program's sentences give them, in both programs.
// Each is written in one function only, so that a change of how they read
// (the separators of a language) is made once.

// 10000 as "10,000".
std::string GroupedNumber(int64_t number);
// Octets as a person reads them: "512 bytes", "2.1 GB" (1024s, as the
// selection's sizes).
std::string ApproximateSize(int64_t octets);
// The same in whole units from 10 up ("41 MB", "2.5 GB"), as a notice is
// read at a glance.
std::string GlanceSize(int64_t octets);

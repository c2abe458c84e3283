#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// The text of the progress bar shown on a terminal while messages are deleted:
//   [########............]  1234/10000  512/s  0:17 left
// Pure, so that its arithmetic can be checked without a terminal.
class TProgressBar {
public:
    // The line for `done` of `total` after `elapsed`, at most `columns - 1`
    // characters (the last column is left free, so that no terminal wraps).
    // The bar itself goes when it would be narrower than MinBar; the rate and
    // the time left show "--" until MinElapsed has passed and something is done.
    static std::string Line(int64_t done, int64_t total, std::chrono::milliseconds elapsed, int columns);

    // "0:05", "12:34", "1:02:03".
    static std::string Duration(std::chrono::seconds time);

    static constexpr int MinBar = 10;
    static constexpr std::chrono::milliseconds MinElapsed{200};
};

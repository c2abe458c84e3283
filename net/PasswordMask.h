#pragma once

#include <string_view>

// A protocol line as a trace may show it: the password of a PASS command sent
// to the server becomes "****" (the command's name kept, whatever its case),
// every other line is shown as it is. Both programs' traces go through this
// one rule, so that no path shows the password.
std::string_view MaskPassword(bool sent, std::string_view line) noexcept;

/*
 * Hides the argument of a sent PASS command, whatever its case; other lines pass unchanged.
 */
#include "net/PasswordMask.h"

#include "platform/core/SysUtils.h"

std::string_view MaskPassword(bool sent, std::string_view line) noexcept {
    if (sent && line.size() >= 5 && SameText(line.substr(0, 5), "PASS ")) {
        return "PASS ****";
    }
    return line;
}

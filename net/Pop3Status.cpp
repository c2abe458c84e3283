/*
 * Classifies a POP3 status line as +OK, -ERR or neither. Matching ignores case and requires a word
 * boundary after the keyword.
 */
#include "net/Pop3Status.h"

#include "platform/core/SysUtils.h"

namespace {

bool IsLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool StartsWithStatus(std::string_view line, std::string_view status) {
    return line.size() >= status.size() && SameText(line.substr(0, status.size()), status) &&
           (line.size() == status.size() || !IsLetterOrDigit(line[status.size()]));
}

}  // namespace

std::optional<bool> TPop3Status::Of(std::string_view line) {
    if (StartsWithStatus(line, "+OK")) {
        return true;
    }
    if (StartsWithStatus(line, "-ERR")) {
        return false;
    }
    return std::nullopt;
}

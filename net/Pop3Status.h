#pragma once

#include <optional>
#include <string_view>

// The one rule for what a POP3 status line says, used by every reader of a
// reply outside the line layer's own classification (TIdTCPConnection's
// ReplyCode, which the plain USER/PASS session keeps): "+OK" or "-ERR" in any
// case, followed by the end of the line or a character that is neither a
// letter nor a digit. So "+OK-deleted" is +OK and complete, "+OKAY" and
// "-ERROR" are no POP3 replies at all.
class TPop3Status {
public:
    // True for +OK, false for -ERR, none for a line that is neither.
    static std::optional<bool> Of(std::string_view line);
    static bool IsError(std::string_view line) { return Of(line) == false; }
};

/*
 * Splits a -ERR line into an optional bracketed response code and the server's reason text. Lines
 * that are not -ERR replies give empty fields.
 */
#include "net/ResponseCode.h"

#include "net/Pop3Status.h"
#include "platform/core/SysUtils.h"

TResponseCode TResponseCode::Of(std::string_view line) {
    TResponseCode result;
    const std::string text = Trim(line);
    if (!TPop3Status::IsError(text)) {
        return result;
    }
    // Searching from 4, the length of "-ERR", skips the keyword and any blanks after it.
    const size_t start = text.find_first_not_of(' ', 4);
    if (start == std::string::npos) {
        return result;
    }
    if (text[start] != '[') {
        result.Reason = text.substr(start);
        return result;
    }
    // A code is one word: it ends at "]", or at a blank where a server
    // forgot the bracket.
    const size_t close = text.find_first_of("] ", start + 1);
    if (close == std::string::npos) {
        // An opening bracket with nothing after it to end the code, as in "-ERR [x", is kept whole
        // as the reason.
        result.Reason = text.substr(start);
        return result;
    }
    result.Code = text.substr(start + 1, close - start - 1);
    for (char& c : result.Code) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    result.Reason = Trim(std::string_view(text).substr(close + 1));
    return result;
}

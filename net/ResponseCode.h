#pragma once

#include <string>
#include <string_view>

// The response code of a -ERR line (RFC 2449, RFC 3206) and the server's own
// words after it: "-ERR [LOGIN-DELAY] try later" gives Code "LOGIN-DELAY"
// and Reason "try later". A line without a code gives an empty Code and the
// words after "-ERR" as Reason; any other line gives both empty.
struct TResponseCode {
    // Upper case, as the codes are compared ("in-use" reads as "IN-USE").
    std::string Code;
    std::string Reason;

    static TResponseCode Of(std::string_view line);
};

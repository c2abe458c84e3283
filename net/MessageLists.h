#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

class TPop3Client;

// UIDL and LIST of a logged-in session, read line by line as they arrive (a
// list is never held whole): each line that names a message is handed over
// as its number and id, or number and size. Both go through one
// TPop3Pipeline, in one write when the server pipelines. A -ERR to either
// leaves that list unread and is no failure. Raises what the connection
// raises.
class TMessageLists {
public:
    using TOnUid = std::function<void(int64_t number, std::string uid)>;
    using TOnSize = std::function<void(int64_t number, int64_t size)>;

    TMessageLists(TPop3Client& pop, int readTimeout, bool pipelined);

    // UIDL (when `onUid` is set) and then LIST (when `onSize` is set);
    // `cancelled` is looked at before each write, and a list not yet asked
    // for is not asked once it is true. Whether the server answered UIDL.
    bool Read(const TOnUid& onUid, const TOnSize& onSize, const std::function<bool()>& cancelled);

    // A line of a UIDL list, "<number> <id>": the number (0 when the line is
    // not one) and the id (1 to 70 characters; what follows a blank is not
    // part of it).
    static std::pair<int64_t, std::string> UidLine(std::string_view line);
    // A line of a LIST list, "<number> <size>": the number (0 when the line
    // is not one) and the size.
    static std::pair<int64_t, int64_t> SizeLine(std::string_view line);

private:
    TPop3Client& Pop;
    int ReadTimeout;
    bool Pipelined;
};

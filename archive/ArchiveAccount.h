#pragma once

#include <string>

// Whose mail a copy is: the server as TServerAddress::Key() gives it
// ("host:port", "[v6]:port") and the user id. Unique ids are unique only
// within one account, so the archive's index keeps each account's entries
// apart.
struct TArchiveAccount {
    std::string Server;
    std::string User;
};

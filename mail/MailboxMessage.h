#pragma once

#include <cstdint>
#include <string>

#include "mail/MessageSummary.h"

// One message of a mailbox as the overview knows it: its number in the
// session that read it, its unique id (empty when the server gave none), its
// size in octets and the summary of its header.
struct TMailboxMessage {
    int64_t Number = 0;
    std::string Uid;
    int64_t Size = 0;
    TMessageSummary Summary;
};

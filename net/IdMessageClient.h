#pragma once

#include <cstdint>
#include <string>

#include "net/IdTCPClient.h"

// The base of the mail clients. It holds the settings for composing messages,
// which nothing of this program reads.
class TIdMessageClient : public TIdTCPClient {
public:
    TIdMessageClient() = default;
    explicit TIdMessageClient(TIdStack& stack) : TIdTCPClient(stack) {}

    int16_t MsgLineLength = 79;
    std::string MsgLineFold = "\t";
};

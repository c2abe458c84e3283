#pragma once

#include "net/IdTCPConnection.h"

// A connection class with its protected exchange and state opened up, so that
// a test can drive the line layer step by step and look at what it keeps.
// TClient is TIdTCPClient or one of the protocol clients built on it.
template <class TClient>
class TOpenConnection : public TClient {
public:
    using TClient::TClient;

    using TIdTCPConnection::PeerClosed;
    using TIdTCPConnection::ReadLine;
    using TIdTCPConnection::ReadLineTimedOut;
    using TIdTCPConnection::ReadReply;
    using TIdTCPConnection::ReplyCode;
    using TIdTCPConnection::ReplyLines;
    using TIdTCPConnection::ReplyText;
    using TIdTCPConnection::SendCommand;

    const TIdSocketHandle& Socket() const noexcept { return TIdTCPConnection::Socket(); }
};

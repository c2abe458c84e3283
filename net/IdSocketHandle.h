#pragma once

#include <string>

#include "net/IdGlobal.h"

class TIdStack;

// The operating-system socket of one connection, with its local and remote
// address. Every call goes through the stack given to the constructor, which
// must outlive the handle (a connection component keeps the process-wide one
// alive; a session owns its own for as long as its connection). Destruction closes a socket that is still open without sending
// anything.
//
// Throws: EIdInvalidSocket (OpenSocket), EIdCouldNotBindSocket and
// EIdSocketError (BindLocal, SetOption, address read-back, WaitReadable when
// the wait itself fails), EIdConnClosedGracefully (WaitReadable without a
// socket), EConvertError (an address text that is not one).
class TIdSocketHandle {
public:
    explicit TIdSocketHandle(TIdStack& stack);
    TIdSocketHandle(const TIdSocketHandle&) = delete;
    TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;
    virtual ~TIdSocketHandle();

    void OpenSocket(int type, int protocol);
    // Shuts the sending side and closes the socket; nothing without a socket.
    virtual void ReleaseSocket(bool resetLocal) noexcept;
    // Forgets the socket without closing it.
    void ClearSocketState(bool resetLocal) noexcept;
    // Binds to `ip` (empty: any) and `port` (0: one of the system's choice).
    void BindLocal(const std::string& ip, int port = 0);
    void SetRemote(const std::string& address, int port);
    // Takes a socket connected elsewhere (a session's connect to every
    // address of a name) as this handle's own and reads its addresses back.
    void Adopt(int socket);
    // Connects to RemoteIP:RemotePort within `timeout` ms (NoTimeLimit: none)
    // and returns the system's result unchecked; on success the local and the
    // remote address are read back.
    virtual int ConnectSocket(int family, int timeout = NoTimeLimit);
    void RefreshLocalAddress();
    void RefreshRemoteAddress();
    void SetOption(int level, int name, const void* value, int length);
    // True when data (or the peer's close) can be read within `timeout` ms;
    // false when the time passes first.
    bool WaitReadable(int timeout);
    int ReceiveBytes(void* buffer, int length, int flags);
    int SendBytes(const void* buffer, int length, int flags);

    int OsHandle() const noexcept { return Handle; }
    bool IsAllocated() const noexcept { return Allocated; }
    const std::string& IP() const noexcept { return LocalIP; }
    int Port() const noexcept { return LocalPort; }
    const std::string& RemoteIP() const noexcept { return PeerIP; }
    int RemotePort() const noexcept { return PeerPort; }

private:
    TIdStack& Stack;
    int Handle = -1;
    bool Allocated = false;
    std::string LocalIP;
    std::string PeerIP;
    int LocalPort = 0;
    int PeerPort = 0;
};

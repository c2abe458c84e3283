#include "net/IdSocketHandle.h"

#include <sys/socket.h>

#include "net/IdAntiFreezeBase.h"
#include "net/IdException.h"
#include "net/IdStack.h"

TIdSocketHandle::TIdSocketHandle() {
    ClearSocketState(true);
}

TIdSocketHandle::~TIdSocketHandle() {
    ReleaseSocket(true);
}

void TIdSocketHandle::OpenSocket(int type, int protocol) {
    ReleaseSocket(true);
    OsHandle = SocketStack->CreateSocket(type, protocol);
    IsAllocated = true;
}

void TIdSocketHandle::ReleaseSocket(bool resetLocal) noexcept {
    if (!IsAllocated) {
        return;
    }
    IsAllocated = false;
    if (SocketStack) {
        SocketStack->WSShutdown(OsHandle, SHUT_WR);
        SocketStack->WSCloseSocket(OsHandle);
    }
    ClearSocketState(resetLocal);
}

void TIdSocketHandle::ClearSocketState(bool resetLocal) noexcept {
    IsAllocated = false;
    OsHandle = -1;
    if (resetLocal) {
        IP.clear();
        Port = 0;
    }
    RemoteIP.clear();
    RemotePort = 0;
}

void TIdSocketHandle::BindLocal() {
    const int rc = SocketStack->WSBind(OsHandle, AF_INET, IP, Port);
    if (SocketStack->CheckSocketResult(rc, {10048})) {
        throw EIdCouldNotBindSocket();
    }
    RefreshLocalAddress();
}

void TIdSocketHandle::SetRemote(const std::string& address, int port) {
    RemoteIP = address;
    RemotePort = port;
}

int TIdSocketHandle::ConnectSocket(int family, int timeout) {
    const int rc = SocketStack->WSConnect(OsHandle, family, RemoteIP, RemotePort, timeout);
    if (rc != -1) {
        RefreshLocalAddress();
        RefreshRemoteAddress();
    }
    return rc;
}

void TIdSocketHandle::RefreshLocalAddress() {
    int family = 0;
    SocketStack->WSGetSockName(OsHandle, family, IP, Port);
}

void TIdSocketHandle::RefreshRemoteAddress() {
    int family = 0;
    SocketStack->WSGetPeerName(OsHandle, family, RemoteIP, RemotePort);
}

void TIdSocketHandle::SetOption(int level, int name, const void* value, int length) {
    SocketStack->CheckSocketResult(SocketStack->WSSetSockOpt(OsHandle, level, name, value, length), {});
}

bool TIdSocketHandle::WaitReadable(int timeout) {
    if (!IsAllocated) {
        throw EIdConnClosedGracefully();
    }
    TIdSocketList readList{OsHandle};
    const int rc = SocketStack->WaitForSockets(&readList, nullptr, nullptr, timeout);
    // A wait that fails rather than times out would fail again at once; report
    // it instead of letting a caller without a time limit spin on it.
    SocketStack->CheckSocketResult(rc, {});
    const bool readable = rc == 1;
    TIdAntiFreezeBase::IdleHook(!readable);
    return readable;
}

int TIdSocketHandle::ReceiveBytes(void* buffer, int length, int flags) {
    return SocketStack->WSRecv(OsHandle, buffer, length, flags);
}

int TIdSocketHandle::SendBytes(const void* buffer, int length, int flags) {
    return SocketStack->WSSend(OsHandle, buffer, length, flags);
}
